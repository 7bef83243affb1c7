/*
 * Builds the adapter list in two stages. ReadAdapters gathers the entries of getifaddrs, which
 * come one per address, into one AdapterModel per interface name. GetAdaptersAddresses then sums
 * AdapterBytes over the models and, if the caller's block has room, lets WriteAdapter lay them out
 * one after another through a CBlockCursor. AdapterBytes and WriteAdapter must agree piece for
 * piece, because the cursor does no bounds check. The pointers set in the result lead into the
 * caller's block, so the list lives exactly as long as that block.
 */
#include "platform/NetworkAdapters.h"

#include "platform/SocketNative.h"
#include "platform/TextConversion.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace
{
// One interface as collected from its entries. The addresses are already in the system's layout,
// so their sizes can be summed before anything is written.
struct AdapterModel
{
  std::string name;
  unsigned flags = 0;
  std::vector<std::vector<uint8_t>> unicast;
};

// Families other than IPv4 and IPv6, such as Linux's packet entries, are refused here, which is
// what lets ConvertAddress treat whatever is not IPv4 as IPv6.
bool WantsFamily(DWORD wanted, int nativeFamily)
{
  if (nativeFamily == AF_INET)
    return wanted == ADDRESS_FAMILY_UNSPECIFIED || wanted == ADDRESS_FAMILY_IPV4;
  if (nativeFamily == AF_INET6)
    return wanted == ADDRESS_FAMILY_UNSPECIFIED || wanted == ADDRESS_FAMILY_IPV6;
  return false;
}

// The reference points into the vector and lasts only until the next adapter is added;
// ReadAdapters uses it within one entry.
AdapterModel &AdapterNamed(std::vector<AdapterModel> &adapters, const char *name)
{
  for (AdapterModel &adapter : adapters)
    if (adapter.name == name)
      return adapter;
  adapters.emplace_back();
  adapters.back().name = name;
  return adapters.back();
}

// The address in the system's layout; a link-local IPv6 address keeps (or gets) the scope of its
// interface, without which it cannot be bound.
std::vector<uint8_t> ConvertAddress(const ifaddrs *entry)
{
  sockaddr_storage native{};
  const socklen_t nativeLength = (entry->ifa_addr->sa_family == AF_INET) ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  std::memcpy(&native, entry->ifa_addr, nativeLength);
  if (native.ss_family == AF_INET6)
  {
    sockaddr_in6 *ipv6 = reinterpret_cast<sockaddr_in6 *>(&native);
    if (IN6_IS_ADDR_LINKLOCAL(&ipv6->sin6_addr) && ipv6->sin6_scope_id == 0)
      ipv6->sin6_scope_id = if_nametoindex(entry->ifa_name);
  }
  uint8_t converted[SOCKET_ADDRESS_MAXIMUM_LENGTH] = {};
  unsigned length = sizeof(converted);
  if (!SocketAddressFromNative(reinterpret_cast<const sockaddr *>(&native), nativeLength, converted, &length))
    return {};
  return std::vector<uint8_t>(converted, converted + length);
}

DWORD ReadAdapters(DWORD family, std::vector<AdapterModel> &adapters)
{
  ifaddrs *list = nullptr;
  // A failure to read the list is not an empty list: out of descriptors (EMFILE) or buffers, the
  // system's netlink dump cannot run, and the caller must not take that for "no interface".
  if (getifaddrs(&list) != 0)
  {
    const int error = errno;
    // Tested first because SocketErrorFromErrno would turn ENOMEM into WSAENOBUFS.
    if (error == ENOMEM)
      return ERROR_NOT_ENOUGH_MEMORY;
    const DWORD socketError = SocketErrorFromErrno(error);
    return (socketError != 0) ? socketError : WSAEINVAL;
  }
  for (const ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next)
  {
    if (entry->ifa_name == nullptr)
      continue;
    // The adapter is recorded before its address is looked at, so when no family is asked for, an
    // interface without IP addresses is still listed.
    AdapterModel &adapter = AdapterNamed(adapters, entry->ifa_name);
    adapter.flags |= entry->ifa_flags;
    if (entry->ifa_addr == nullptr || !WantsFamily(family, entry->ifa_addr->sa_family))
      continue;
    std::vector<uint8_t> address = ConvertAddress(entry);
    if (!address.empty())
      adapter.unicast.push_back(std::move(address));
  }
  freeifaddrs(list);
  // Asked for one family, only the adapters that have it count.
  if (family != ADDRESS_FAMILY_UNSPECIFIED)
    std::erase_if(adapters, [](const AdapterModel &adapter) { return adapter.unicast.empty(); });
  return ERROR_SUCCESS;
}

DWORD MtuOf(const std::string &name)
{
  const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0)
    return 0;
  // The zeroed request together with the limit of IFNAMSIZ - 1 keeps the copied name terminated.
  ifreq request{};
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  const int result = ioctl(probe, SIOCGIFMTU, &request);
  close(probe);
  return (result == 0 && request.ifr_mtu > 0) ? static_cast<DWORD>(request.ifr_mtu) : 0;
}

DWORD StatusOf(unsigned flags)
{
  if ((flags & IFF_UP) == 0)
    return IF_OPER_STATUS_DOWN;
  // Enabled but not running, as with an unplugged cable, counts as the lower layer being down.
  return ((flags & IFF_RUNNING) != 0) ? IF_OPER_STATUS_UP : IF_OPER_STATUS_LOWER_LAYER_DOWN;
}

// Rounds up to a multiple of 8, so that the piece after this one starts aligned: 20 becomes 24,
// and 24 stays 24.
constexpr size_t Aligned(size_t size)
{
  return (size + 7u) & ~static_cast<size_t>(7u);
}

size_t WideBytes(const std::wstring &text)
{
  return Aligned((text.size() + 1) * sizeof(wchar_t));
}

// Must count exactly what WriteAdapter takes. With the name "eth0" and a wchar_t of 4 bytes the
// strings need 8 + 24 + 2 * 8 = 48 bytes besides the structures.
size_t AdapterBytes(const AdapterModel &adapter)
{
  size_t bytes = Aligned(sizeof(IP_ADAPTER_ADDRESSES)) + Aligned(adapter.name.size() + 1) +
                 WideBytes(Utf8ToWideString(adapter.name.c_str())) + 2 * WideBytes(std::wstring());
  for (const std::vector<uint8_t> &address : adapter.unicast)
    bytes += Aligned(sizeof(IP_ADAPTER_ADDRESS_ENTRY)) + Aligned(address.size());
  return bytes;
}

// Hands out aligned pieces of the caller's block in order.
class CBlockCursor
{
public:
  explicit CBlockCursor(void *block) : next(static_cast<uint8_t *>(block)) {}

  void *Take(size_t size)
  {
    void *piece = this->next;
    // Zeroing gives the fields nobody sets, and the last Next of each chain, their null pointers.
    std::memset(piece, 0, Aligned(size));
    this->next += Aligned(size);
    return piece;
  }

  wchar_t *TakeWide(const std::wstring &text)
  {
    wchar_t *copy = static_cast<wchar_t *>(this->Take((text.size() + 1) * sizeof(wchar_t)));
    std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
  }

private:
  uint8_t *next;
};

IP_ADAPTER_ADDRESSES *WriteAdapter(CBlockCursor &cursor, const AdapterModel &adapter)
{
  IP_ADAPTER_ADDRESSES *written = static_cast<IP_ADAPTER_ADDRESSES *>(cursor.Take(sizeof(IP_ADAPTER_ADDRESSES)));
  written->AdapterName = static_cast<char *>(cursor.Take(adapter.name.size() + 1));
  std::memcpy(written->AdapterName, adapter.name.c_str(), adapter.name.size() + 1);
  written->FriendlyName = cursor.TakeWide(Utf8ToWideString(adapter.name.c_str()));
  written->DnsSuffix = cursor.TakeWide(std::wstring());
  written->Description = cursor.TakeWide(std::wstring());
  const unsigned index = if_nametoindex(adapter.name.c_str());
  written->IfIndex = index;
  written->Ipv6IfIndex = index;
  written->Mtu = MtuOf(adapter.name);
  written->OperStatus = StatusOf(adapter.flags);
  // link is the place where the next entry's address goes: first the adapter's head, then the Next
  // of the entry before, so the order of the model is kept.
  IP_ADAPTER_ADDRESS_ENTRY **link = &written->FirstUnicastAddress;
  for (const std::vector<uint8_t> &address : adapter.unicast)
  {
    IP_ADAPTER_ADDRESS_ENTRY *entry = static_cast<IP_ADAPTER_ADDRESS_ENTRY *>(cursor.Take(sizeof(IP_ADAPTER_ADDRESS_ENTRY)));
    entry->Address.lpSockaddr = cursor.Take(address.size());
    std::memcpy(entry->Address.lpSockaddr, address.data(), address.size());
    entry->Address.iSockaddrLength = static_cast<int>(address.size());
    *link = entry;
    link = &entry->Next;
  }
  return written;
}
} // namespace

DWORD GetAdaptersAddresses(DWORD family, DWORD, void *, IP_ADAPTER_ADDRESSES *addresses, DWORD *size)
{
  if (size == nullptr || (family != ADDRESS_FAMILY_UNSPECIFIED && family != ADDRESS_FAMILY_IPV4 && family != ADDRESS_FAMILY_IPV6))
    return ERROR_INVALID_PARAMETER;
  std::vector<AdapterModel> adapters;
  const DWORD error = ReadAdapters(family, adapters);
  if (error != ERROR_SUCCESS)
    return error;
  if (adapters.empty())
    return ERROR_NO_DATA;
  size_t needed = 0;
  for (const AdapterModel &adapter : adapters)
    needed += AdapterBytes(adapter);
  // The adapters are read afresh on every call, so one that appeared since the size was asked for
  // can bring this error again, with a larger size.
  if (addresses == nullptr || *size < needed)
  {
    *size = static_cast<DWORD>(needed);
    return ERROR_BUFFER_OVERFLOW;
  }
  CBlockCursor cursor(addresses);
  IP_ADAPTER_ADDRESSES **link = nullptr;
  for (const AdapterModel &adapter : adapters)
  {
    IP_ADAPTER_ADDRESSES *written = WriteAdapter(cursor, adapter);
    if (link != nullptr)
      *link = written;
    link = &written->Next;
  }
  return ERROR_SUCCESS;
}
