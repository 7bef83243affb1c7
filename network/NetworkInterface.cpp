/*
 * Turns the system's adapter list into CNetworkInterface objects that own copies of all they hold.
 * GetNetworkInterfaces fetches the list, AddNetworkInterfaces walks it, and CreateInterface builds
 * one interface per adapter, complete or not at all. Allocations do not throw here; each step
 * reports failure by null or false, and that reaches the caller as E_OUTOFMEMORY.
 */
#include "network/NetworkInterface.h"

#include "common/StringHelpers.h"
#include "platform/NetworkAdapters.h"

#include <memory>
#include <new>

namespace
{
// Stores a copy of value in field (null clears); false when a value cannot be copied.
bool ReplaceString(wchar_t *&field, const wchar_t *value)
{
  // The old string goes first, so `value` must not be the field's own string, and a failed copy
  // leaves the field null instead of keeping the old text.
  FreeAndClear(field);
  if (value == nullptr)
    return true;
  field = DuplicateString(value);
  return field != nullptr;
}

// Adds a copy of every socket address of the list; false when one cannot be made or added.
bool AddAddresses(CIpAddressCollection *collection, const IP_ADAPTER_ADDRESS_ENTRY *entry)
{
  for (; entry != nullptr; entry = entry->Next)
  {
    // Lengths of zero or less become 0 before the cast; -1 would otherwise turn into 4294967295.
    const unsigned length = (entry->Address.iSockaddrLength > 0) ? static_cast<unsigned>(entry->Address.iSockaddrLength) : 0;
    std::unique_ptr<CIpAddress> address(new (std::nothrow) CIpAddress(length, entry->Address.lpSockaddr));
    if (address == nullptr)
      return false;
    // The constructor cannot report a failed copy, so missing bytes for a non-empty source are the
    // sign of one. An entry without an address is no failure: it is added as an empty address.
    const bool copied = (entry->Address.lpSockaddr == nullptr || length == 0) || address->GetAddress() != nullptr;
    if (!copied || !collection->Add(address.get()))
      return false;
    // The collection owns the address only after Add has succeeded; until then the unique_ptr
    // deletes it on every return.
    address.release();
  }
  return true;
}

// The interface for one adapter; null when any allocation or copy fails.
CNetworkInterface *CreateInterface(const IP_ADAPTER_ADDRESSES *adapter)
{
  std::unique_ptr<CNetworkInterface> item(new (std::nothrow) CNetworkInterface());
  // The constructor may leave a collection null, and AddAddresses uses them without a check, so
  // this has to come first.
  if (item == nullptr || !item->HasCollections())
    return nullptr;
  item->SetIpv4Index(adapter->IfIndex);
  CWideString adapterName(NarrowToWide(adapter->AdapterName));
  // The adapter name is narrow text and needs converting, unlike the three strings below. Null is
  // a failure only if there was a name to convert; an adapter without one is accepted.
  if (adapter->AdapterName != nullptr && adapterName == nullptr)
    return nullptr;
  if (!item->SetAdapterName(adapterName))
    return nullptr;
  // Stops at the first list that fails; the half-built interface is then deleted with the
  // addresses it already has.
  if (!AddAddresses(item->GetUnicastAddresses(), adapter->FirstUnicastAddress) ||
      !AddAddresses(item->GetAnycastAddresses(), adapter->FirstAnycastAddress) ||
      !AddAddresses(item->GetMulticastAddresses(), adapter->FirstMulticastAddress) ||
      !AddAddresses(item->GetDnsServerAddresses(), adapter->FirstDnsServerAddress))
    return nullptr;
  if (!item->SetDnsSuffix(adapter->DnsSuffix) || !item->SetDescription(adapter->Description) ||
      !item->SetFriendlyName(adapter->FriendlyName))
    return nullptr;
  item->SetMtu(adapter->Mtu);
  item->SetOperationalStatus(adapter->OperStatus);
  item->SetIpv6Index(adapter->Ipv6IfIndex);
  return item.release();
}
} // namespace

CNetworkInterface::CNetworkInterface()
{
  // Each of the four may end up null, as nothing throws here; HasCollections tells whether all
  // were made.
  this->unicastAddresses = new (std::nothrow) CIpAddressCollection();
  this->anycastAddresses = new (std::nothrow) CIpAddressCollection();
  this->multicastAddresses = new (std::nothrow) CIpAddressCollection();
  this->dnsServerAddresses = new (std::nothrow) CIpAddressCollection();
}

CNetworkInterface::~CNetworkInterface()
{
  FreeAndClear(this->adapterName);
  FreeAndClear(this->friendlyName);
  FreeAndClear(this->dnsSuffix);
  FreeAndClear(this->description);
  // Deleting a collection also clears the addresses in it, so pointers handed out by the getters
  // end with the interface.
  DeleteAndClear(this->unicastAddresses);
  DeleteAndClear(this->anycastAddresses);
  DeleteAndClear(this->multicastAddresses);
  DeleteAndClear(this->dnsServerAddresses);
}

const wchar_t *CNetworkInterface::GetAdapterName() const
{
  // The interface's own string, null if none was set; it is valid until the next SetAdapterName or
  // the end of the interface. The other text getters work the same way.
  return this->adapterName;
}

const wchar_t *CNetworkInterface::GetFriendlyName() const
{
  return this->friendlyName;
}

const wchar_t *CNetworkInterface::GetDnsSuffix() const
{
  return this->dnsSuffix;
}

const wchar_t *CNetworkInterface::GetDescription() const
{
  return this->description;
}

unsigned CNetworkInterface::GetMtu() const
{
  return this->mtu;
}

unsigned CNetworkInterface::GetIpv4Index() const
{
  return this->ipv4Index;
}

unsigned CNetworkInterface::GetIpv6Index() const
{
  return this->ipv6Index;
}

CIpAddressCollection *CNetworkInterface::GetUnicastAddresses() const
{
  // Still owned by the interface: a caller may add to the collection but must not delete it.
  return this->unicastAddresses;
}

CIpAddressCollection *CNetworkInterface::GetAnycastAddresses() const
{
  return this->anycastAddresses;
}

CIpAddressCollection *CNetworkInterface::GetMulticastAddresses() const
{
  return this->multicastAddresses;
}

CIpAddressCollection *CNetworkInterface::GetDnsServerAddresses() const
{
  return this->dnsServerAddresses;
}

unsigned CNetworkInterface::GetOperationalStatus() const
{
  return this->operationalStatus;
}

bool CNetworkInterface::SetAdapterName(const wchar_t *value)
{
  // On false the name is null, as for the other text setters.
  return ReplaceString(this->adapterName, value);
}

bool CNetworkInterface::SetFriendlyName(const wchar_t *value)
{
  return ReplaceString(this->friendlyName, value);
}

bool CNetworkInterface::SetDnsSuffix(const wchar_t *value)
{
  return ReplaceString(this->dnsSuffix, value);
}

bool CNetworkInterface::SetDescription(const wchar_t *value)
{
  return ReplaceString(this->description, value);
}

void CNetworkInterface::SetMtu(unsigned value)
{
  this->mtu = value;
}

void CNetworkInterface::SetIpv4Index(unsigned value)
{
  this->ipv4Index = value;
}

void CNetworkInterface::SetIpv6Index(unsigned value)
{
  this->ipv6Index = value;
}

void CNetworkInterface::SetOperationalStatus(unsigned value)
{
  this->operationalStatus = value;
}

CNetworkInterface *CNetworkInterface::Clone() const
{
  return nullptr;
}

bool CNetworkInterface::HasCollections() const
{
  return this->unicastAddresses != nullptr && this->anycastAddresses != nullptr && this->multicastAddresses != nullptr &&
         this->dnsServerAddresses != nullptr;
}

HRESULT AddNetworkInterfaces(const IP_ADAPTER_ADDRESSES *adapters, CNetworkInterfaceCollection *collection)
{
  if (collection == nullptr)
    return E_POINTER;
  for (const IP_ADAPTER_ADDRESSES *adapter = adapters; adapter != nullptr; adapter = adapter->Next)
  {
    std::unique_ptr<CNetworkInterface> item(CreateInterface(adapter));
    // Interfaces added before the failure stay in the collection: if the second of three adapters
    // fails, the first remains. The caller must go by the result, not by the count. An empty list
    // adds nothing and gives S_OK.
    if (item == nullptr || !collection->Add(item.get()))
      return E_OUTOFMEMORY;
    item.release();
  }
  return S_OK;
}

HRESULT GetNetworkInterfaces(unsigned family, CNetworkInterfaceCollection *collection)
{
  if (collection == nullptr)
    return E_POINTER;
  DWORD size = 0;
  // With no buffer and size 0, this call only asks how many bytes the list needs.
  DWORD error = GetAdaptersAddresses(family, GAA_FLAG_INCLUDE_PREFIX, nullptr, nullptr, &size);
  // Only an answer that asks for room has adapters to walk ("no data" means there are none); any
  // other answer is a failure to read the list, which the caller must see as one.
  if (error == ERROR_NO_DATA)
    return S_OK;
  if (error != ERROR_BUFFER_OVERFLOW)
    return HRESULT_FROM_WIN32(error);
  // The entries and their strings lie inside this one buffer, so it must live until
  // AddNetworkInterfaces has copied them; it is freed on return.
  CTaskMemPtr<IP_ADAPTER_ADDRESSES> adapters(static_cast<IP_ADAPTER_ADDRESSES *>(CoTaskMemAlloc(size)));
  if (adapters == nullptr)
    return E_OUTOFMEMORY;
  // Tried once with the size just told. If the list has outgrown it meanwhile, the error goes back
  // to the caller and the collection stays untouched.
  error = GetAdaptersAddresses(family, GAA_FLAG_INCLUDE_PREFIX, nullptr, adapters, &size);
  if (error != ERROR_SUCCESS)
    return HRESULT_FROM_WIN32(error);
  return AddNetworkInterfaces(adapters, collection);
}
