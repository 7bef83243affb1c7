#pragma once

// A snapshot of one network adapter of this machine (names, indexes, MTU, operational status and
// its four address lists), the collection of them keyed by friendly name, and the call that
// fills it from the platform's adapter list.

#include "common/Collection.h"
#include "network/IpAddress.h"

// Operational status of an adapter that is up.
constexpr unsigned NETWORK_INTERFACE_STATUS_UP = 1;
constexpr unsigned NETWORK_INTERFACE_STATUS_UNKNOWN = 4;

class CNetworkInterface
{
public:
  CNetworkInterface();
  CNetworkInterface(const CNetworkInterface &) = delete;
  CNetworkInterface &operator=(const CNetworkInterface &) = delete;

  // slot 0
  virtual ~CNetworkInterface();
  // slots 1 to 12
  virtual const wchar_t *GetAdapterName() const;
  virtual const wchar_t *GetFriendlyName() const;
  virtual const wchar_t *GetDnsSuffix() const;
  virtual const wchar_t *GetDescription() const;
  virtual unsigned GetMtu() const;
  virtual unsigned GetIpv4Index() const;
  virtual unsigned GetIpv6Index() const;
  virtual CIpAddressCollection *GetUnicastAddresses() const;
  virtual CIpAddressCollection *GetAnycastAddresses() const;
  virtual CIpAddressCollection *GetMulticastAddresses() const;
  virtual CIpAddressCollection *GetDnsServerAddresses() const;
  virtual unsigned GetOperationalStatus() const;
  // slots 13 to 16: each stores a copy (null clears); false only when a value cannot be copied.
  virtual bool SetAdapterName(const wchar_t *value);
  virtual bool SetFriendlyName(const wchar_t *value);
  virtual bool SetDnsSuffix(const wchar_t *value);
  virtual bool SetDescription(const wchar_t *value);
  // slots 17 to 20
  virtual void SetMtu(unsigned value);
  virtual void SetIpv4Index(unsigned value);
  virtual void SetIpv6Index(unsigned value);
  virtual void SetOperationalStatus(unsigned value);
  // slot 21: interfaces are snapshots and are not copied; always null.
  virtual CNetworkInterface *Clone() const;

  // True when the four address collections exist.
  bool HasCollections() const;

  wchar_t *adapterName = nullptr;
  wchar_t *friendlyName = nullptr;
  wchar_t *dnsSuffix = nullptr;
  wchar_t *description = nullptr;
  unsigned mtu = 0;
  unsigned ipv4Index = 0;
  unsigned ipv6Index = 0;
  CIpAddressCollection *unicastAddresses;
  CIpAddressCollection *anycastAddresses;
  CIpAddressCollection *multicastAddresses;
  CIpAddressCollection *dnsServerAddresses;
  unsigned operationalStatus = NETWORK_INTERFACE_STATUS_UNKNOWN;
};

class CNetworkInterfaceCollection : public CKeyedCollection<CNetworkInterface, const wchar_t *>
{
public:
  ~CNetworkInterfaceCollection() override { this->Clear(); }
  CNetworkInterface *CloneItem(CNetworkInterface *) const override { return nullptr; }
  const wchar_t *KeyOf(CNetworkInterface *item) const override
  {
    return (item == nullptr) ? nullptr : item->GetFriendlyName();
  }
};

struct IP_ADAPTER_ADDRESSES;

// Adds one interface per adapter of the chain, in its order, each with copies of the adapter's
// names, indexes, MTU, status and four address lists. E_POINTER for a null collection,
// E_OUTOFMEMORY when an interface cannot be built (those added before stay).
HRESULT AddNetworkInterfaces(const IP_ADAPTER_ADDRESSES *adapters, CNetworkInterfaceCollection *collection);

// Fills the collection with one interface per adapter the platform reports for the family
// (0 both IPv4 and IPv6, 2 IPv4, 23 IPv6). E_POINTER for a null collection, E_OUTOFMEMORY when an
// interface cannot be built (those added before stay), or the HRESULT of the platform's error.
HRESULT GetNetworkInterfaces(unsigned family, CNetworkInterfaceCollection *collection);
