/*
 * Checks how socket addresses are read, printed and copied, and how the machine's network
 * interfaces are listed, filtered by family and searched by name. Small builders fill a platform
 * address struct and return its raw bytes, which feed either a CIpAddress directly or a
 * hand-linked adapter chain passed to AddNetworkInterfaces. The live listing from
 * GetNetworkInterfaces is compared with getifaddrs, so those expectations follow the machine the
 * tests run on. Interfaces found in a collection belong to it, so the collection has to outlive
 * them.
 */
#include "network/NetworkInterface.h"
#include "platform/NetworkAdapters.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Copies the whole struct out as bytes. The port is stored in network order, so 5000 (0x1388)
// becomes the bytes 0x13, 0x88.
std::vector<uint8_t> Ipv4Address(const char *text, uint16_t port)
{
  SOCKET_ADDRESS_IPV4 address{};
  address.family = ADDRESS_FAMILY_IPV4;
  address.port = htons(port);
  EXPECT_EQ(1, inet_pton(AF_INET, text, address.address));
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&address);
  return std::vector<uint8_t>(bytes, bytes + sizeof(address));
}

// Unlike the port, the scope is stored in host order, which is why the family test can compare
// scopeId directly with an interface index.
std::vector<uint8_t> Ipv6Address(const char *text, uint16_t port, uint32_t scope)
{
  SOCKET_ADDRESS_IPV6 address{};
  address.family = ADDRESS_FAMILY_IPV6;
  address.port = htons(port);
  address.scopeId = scope;
  EXPECT_EQ(1, inet_pton(AF_INET6, text, address.address));
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&address);
  return std::vector<uint8_t>(bytes, bytes + sizeof(address));
}

// Works on its own copy. Cutting a 16-byte IPv4 address to 8 keeps the family but leaves too few
// bytes for the struct.
std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t length)
{
  bytes.resize(length);
  return bytes;
}

struct AddressCase
{
  const char *name;
  std::vector<uint8_t> bytes;
  unsigned family;
  unsigned length;
  bool ipv4;
  bool ipv6;
  const wchar_t *text; // null: no printable form
};

// Families and lengths are written as numbers, so a changed constant or struct size shows up here.
// An IPv6 address gets brackets when a port follows: fe80::1%3 becomes [fe80::1%3]:5000. The
// eight-byte row shows that the family alone does not make an address IPv4.
const AddressCase kAddressCases[] = {
  {"ipv4", Ipv4Address("192.168.1.5", 0), 2, 16, true, false, L"192.168.1.5"},
  {"ipv4_with_port", Ipv4Address("192.168.1.5", 5000), 2, 16, true, false, L"192.168.1.5:5000"},
  {"ipv6_loopback", Ipv6Address("::1", 0, 0), 23, 28, false, true, L"::1"},
  {"ipv6_link_local_with_scope", Ipv6Address("fe80::1", 0, 3), 23, 28, false, true, L"fe80::1%3"},
  {"ipv6_with_port", Ipv6Address("fe80::1", 5000, 3), 23, 28, false, true, L"[fe80::1%3]:5000"},
  {"ipv4_family_with_short_length", Truncated(Ipv4Address("10.0.0.1", 0), 8), 2, 8, false, false, nullptr},
  {"unknown_family", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 16, false, false, nullptr},
};

class IpAddressCases : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(IpAddressCases, ReadsFamilyLengthAndText)
{
  const AddressCase &row = GetParam();
  const CIpAddress address(static_cast<unsigned>(row.bytes.size()), row.bytes.data());
  EXPECT_EQ(row.family, address.GetFamily());
  EXPECT_EQ(row.length, address.GetAddressLength());
  EXPECT_EQ(row.ipv4, address.IsIpv4());
  EXPECT_EQ(row.ipv6, address.IsIpv6());
  ASSERT_NE(nullptr, address.GetAddress());
  EXPECT_EQ(0, std::memcmp(row.bytes.data(), address.GetAddress(), row.bytes.size()));
  if (row.text == nullptr)
    EXPECT_EQ(nullptr, address.GetAddressString());
  else
    EXPECT_STREQ(row.text, address.GetAddressString());
  EXPECT_EQ(0, address.GetSocketType());
  EXPECT_EQ(0, address.GetProtocol());
}

// GoogleTest needs the generated names to be unique and made of letters, digits and underscores,
// so new rows need names of that form.
INSTANTIATE_TEST_SUITE_P(, IpAddressCases, ::testing::ValuesIn(kAddressCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(IpAddress, NullOrEmptyGivesAnEmptyAddress)
{
  // The bytes begin with family 2, as the IPv4 rows do, so the zero length by itself has to make
  // the second address empty.
  const uint8_t bytes[16] = {2, 0};
  const CIpAddress fromNull(16, nullptr);
  const CIpAddress fromZeroLength(0, bytes);
  for (const CIpAddress *address : {&fromNull, &fromZeroLength})
  {
    EXPECT_EQ(0u, address->GetFamily());
    EXPECT_EQ(0u, address->GetAddressLength());
    EXPECT_EQ(nullptr, address->GetAddress());
    EXPECT_EQ(nullptr, address->GetAddressString());
    EXPECT_FALSE(address->IsIpv4());
    EXPECT_FALSE(address->IsIpv6());
  }
}

TEST(IpAddress, CloneCopiesBytesTypeAndProtocolAndPrintsAfresh)
{
  const std::vector<uint8_t> bytes = Ipv4Address("127.0.0.1", 0);
  CIpAddress address(static_cast<unsigned>(bytes.size()), bytes.data());
  address.SetSocketType(SOCKET_TYPE_DATAGRAM);
  address.SetProtocol(SOCKET_PROTOCOL_UDP);
  ASSERT_TRUE(address.SetPort(50000));
  EXPECT_EQ(50000, address.GetPort());
  EXPECT_STREQ(L"127.0.0.1", address.GetAddressString()); // the printable form keeps its port

  std::unique_ptr<CIpAddress> copy(address.Clone());
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(address.GetAddress(), copy->GetAddress());
  EXPECT_EQ(0, std::memcmp(address.GetAddress(), copy->GetAddress(), 16));
  EXPECT_EQ(SOCKET_TYPE_DATAGRAM, copy->GetSocketType());
  EXPECT_EQ(SOCKET_PROTOCOL_UDP, copy->GetProtocol());
  EXPECT_STREQ(L"127.0.0.1:50000", copy->GetAddressString());
}

// With no bytes there is nowhere to keep a port, so a 0 from GetPort can mean either no port or no
// address.
TEST(IpAddress, PortOfAnUnusableAddressCannotBeSet)
{
  const CIpAddress empty(0, nullptr);
  CIpAddress unusable(0, nullptr);
  EXPECT_EQ(0, empty.GetPort());
  EXPECT_FALSE(unusable.SetPort(1));
}

// What the machine reports, read directly: (interface name, printable address) pairs.
struct SystemAddress
{
  std::string interfaceName;
  // Holds the system's AF_ value, which need not equal the ADDRESS_FAMILY_ number for the same
  // family.
  int family;
  std::string text;
};

// Gives one entry per address, so an interface with two addresses appears twice. If getifaddrs
// fails the result is empty, and the callers then treat the address or family as absent and skip
// the checks that depend on it.
std::vector<SystemAddress> SystemAddresses()
{
  std::vector<SystemAddress> result;
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0)
    return result;
  for (ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next)
  {
    // An interface can be reported without an address, so the null test has to come before
    // sa_family is read.
    if (entry->ifa_addr == nullptr || (entry->ifa_addr->sa_family != AF_INET && entry->ifa_addr->sa_family != AF_INET6))
      continue;
    char text[INET6_ADDRSTRLEN] = {};
    // inet_ntop wants the bare address, which lies at a different offset in the two structs. The
    // text therefore has no port and no scope.
    const void *raw = (entry->ifa_addr->sa_family == AF_INET)
                        ? static_cast<const void *>(&reinterpret_cast<sockaddr_in *>(entry->ifa_addr)->sin_addr)
                        : static_cast<const void *>(&reinterpret_cast<sockaddr_in6 *>(entry->ifa_addr)->sin6_addr);
    inet_ntop(entry->ifa_addr->sa_family, raw, text, sizeof(text));
    result.push_back({entry->ifa_name, entry->ifa_addr->sa_family, text});
  }
  freeifaddrs(list);
  return result;
}

bool HasSystemAddress(const char *text)
{
  for (const SystemAddress &address : SystemAddresses())
    if (address.text == text)
      return true;
  return false;
}

// The interface holding a unicast address with this printable form (port 0, no scope).
const CNetworkInterface *InterfaceWithAddress(const CNetworkInterfaceCollection &interfaces, const wchar_t *text)
{
  for (unsigned i = 0; i < interfaces.Count(); i++)
  {
    const CIpAddressCollection *addresses = interfaces.ItemAt(i)->GetUnicastAddresses();
    for (unsigned j = 0; j < addresses->Count(); j++)
      if (addresses->ItemAt(j)->GetAddressString() != nullptr && std::wcscmp(addresses->ItemAt(j)->GetAddressString(), text) == 0)
        return interfaces.ItemAt(i);
  }
  return nullptr;
}

// Looks the interface up by address because its name differs between systems. The unspecified
// family asks for both IPv4 and IPv6, which the ::1 check relies on.
TEST(NetworkInterfaces, LoopbackIsUpWithItsAddresses)
{
  CNetworkInterfaceCollection interfaces;
  ASSERT_EQ(S_OK, GetNetworkInterfaces(ADDRESS_FAMILY_UNSPECIFIED, &interfaces));
  const CNetworkInterface *loopback = InterfaceWithAddress(interfaces, L"127.0.0.1");
  ASSERT_NE(nullptr, loopback);
  EXPECT_EQ(NETWORK_INTERFACE_STATUS_UP, loopback->GetOperationalStatus());
  EXPECT_NE(0u, loopback->GetIpv4Index());
  EXPECT_GT(loopback->GetMtu(), 0u);
  ASSERT_NE(nullptr, loopback->GetFriendlyName());
  ASSERT_NE(nullptr, loopback->GetAdapterName());
  // The wide name is narrowed character by character, which is enough for plain ASCII interface
  // names.
  EXPECT_EQ(if_nametoindex(std::string(loopback->GetFriendlyName(), loopback->GetFriendlyName() + std::wcslen(loopback->GetFriendlyName())).c_str()),
            loopback->GetIpv4Index());
  EXPECT_EQ(loopback, interfaces.Find(loopback->GetFriendlyName(), &kMatchCase));
  // The platform has no per-interface DNS data: empty lists.
  EXPECT_EQ(0u, loopback->GetDnsServerAddresses()->Count());
  if (HasSystemAddress("::1"))
  {
    EXPECT_EQ(loopback, InterfaceWithAddress(interfaces, L"::1"));
  }
}

bool HasSystemFamily(int family)
{
  for (const SystemAddress &address : SystemAddresses())
    if (address.family == family)
      return true;
  return false;
}

// An adapter chain as the platform hands it over, built by hand: the entries and the address
// bytes live in the object, linked in the order they were added.
class AdapterList
{
public:
  // Links the new adapter behind the previous one and returns it for the caller to fill in. The
  // reference survives later calls, because a growing vector moves its unique_ptrs and not the
  // adapters they own.
  IP_ADAPTER_ADDRESSES &Add(const char *name, const wchar_t *friendlyName)
  {
    // The adapter keeps raw pointers to the characters. A short string held directly in the vector
    // could move its characters when the vector grows, so each has its own allocation.
    this->names.push_back(std::make_unique<std::string>(name));
    this->wideNames.push_back(std::make_unique<std::wstring>(friendlyName));
    this->adapters.push_back(std::make_unique<IP_ADAPTER_ADDRESSES>());
    IP_ADAPTER_ADDRESSES &adapter = *this->adapters.back();
    adapter.AdapterName = this->names.back()->data();
    adapter.FriendlyName = this->wideNames.back()->data();
    // Both fields point into this object, so the AdapterList has to stay where it is while the
    // chain is in use.
    adapter.DnsSuffix = this->empty.data();
    adapter.Description = this->empty.data();
    if (this->adapters.size() > 1)
      this->adapters[this->adapters.size() - 2]->Next = &adapter;
    return adapter;
  }

  // Appends the address to a list of the adapter (its FirstUnicastAddress, for example).
  void AddAddress(IP_ADAPTER_ADDRESS_ENTRY *&first, std::vector<uint8_t> bytes)
  {
    this->bytes.push_back(std::make_unique<std::vector<uint8_t>>(std::move(bytes)));
    this->entries.push_back(std::make_unique<IP_ADAPTER_ADDRESS_ENTRY>());
    IP_ADAPTER_ADDRESS_ENTRY &entry = *this->entries.back();
    entry.Address.lpSockaddr = this->bytes.back()->data();
    entry.Address.iSockaddrLength = static_cast<int>(this->bytes.back()->size());
    // link points at the slot to fill, not at an entry, so an empty list needs no special case:
    // the slot is then first itself. Otherwise the walk ends at the last entry's null Next, which
    // keeps the order of the calls.
    IP_ADAPTER_ADDRESS_ENTRY **link = &first;
    while (*link != nullptr)
      link = &(*link)->Next;
    *link = &entry;
  }

  const IP_ADAPTER_ADDRESSES *First() const { return this->adapters.empty() ? nullptr : this->adapters.front().get(); }

private:
  std::wstring empty;
  std::vector<std::unique_ptr<std::string>> names;
  std::vector<std::unique_ptr<std::wstring>> wideNames;
  std::vector<std::unique_ptr<IP_ADAPTER_ADDRESSES>> adapters;
  std::vector<std::unique_ptr<IP_ADAPTER_ADDRESS_ENTRY>> entries;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> bytes;
};

// An address without text still takes a place, as (none), so the size matches the collection's
// count and the order can be compared.
std::vector<std::wstring> AddressTexts(const CIpAddressCollection *addresses)
{
  std::vector<std::wstring> texts;
  for (unsigned i = 0; i < addresses->Count(); i++)
  {
    const wchar_t *text = addresses->ItemAt(i)->GetAddressString();
    texts.push_back(text == nullptr ? L"(none)" : text);
  }
  return texts;
}

// Uses a fixed chain, so the results do not depend on the machine. An adapter that is down and has
// no addresses still becomes an interface, and chain order becomes collection order.
TEST(NetworkInterfaces, EveryAdapterOfTheListBecomesOneInterfaceWithItsValues)
{
  AdapterList list;
  IP_ADAPTER_ADDRESSES &wired = list.Add("eth0", L"eth0");
  wired.IfIndex = 2;
  wired.Ipv6IfIndex = 2;
  wired.Mtu = 1500;
  wired.OperStatus = IF_OPER_STATUS_UP;
  list.AddAddress(wired.FirstUnicastAddress, Ipv4Address("192.168.1.5", 0));
  list.AddAddress(wired.FirstUnicastAddress, Ipv6Address("fe80::1", 0, 2));
  list.AddAddress(wired.FirstUnicastAddress, Ipv4Address("10.0.0.7", 0));
  list.AddAddress(wired.FirstMulticastAddress, Ipv4Address("239.1.2.3", 0));
  list.AddAddress(wired.FirstDnsServerAddress, Ipv4Address("192.168.1.1", 0));
  IP_ADAPTER_ADDRESSES &down = list.Add("tun7", L"VPN tunnel");
  down.IfIndex = 9;
  down.Ipv6IfIndex = 0;
  down.Mtu = 1400;
  down.OperStatus = IF_OPER_STATUS_DOWN;

  CNetworkInterfaceCollection interfaces;
  ASSERT_EQ(S_OK, AddNetworkInterfaces(list.First(), &interfaces));
  ASSERT_EQ(2u, interfaces.Count());

  const CNetworkInterface *first = interfaces.ItemAt(0);
  EXPECT_STREQ(L"eth0", first->GetAdapterName());
  EXPECT_STREQ(L"eth0", first->GetFriendlyName());
  EXPECT_STREQ(L"", first->GetDnsSuffix());
  EXPECT_EQ(2u, first->GetIpv4Index());
  EXPECT_EQ(2u, first->GetIpv6Index());
  EXPECT_EQ(1500u, first->GetMtu());
  EXPECT_EQ(NETWORK_INTERFACE_STATUS_UP, first->GetOperationalStatus());
  // The extra parentheses are needed because the preprocessor does not group by braces: the commas
  // in the list would otherwise split it into several macro arguments.
  EXPECT_EQ((std::vector<std::wstring>{L"192.168.1.5", L"fe80::1%2", L"10.0.0.7"}), AddressTexts(first->GetUnicastAddresses()));
  EXPECT_EQ(std::vector<std::wstring>{}, AddressTexts(first->GetAnycastAddresses()));
  EXPECT_EQ(std::vector<std::wstring>{L"239.1.2.3"}, AddressTexts(first->GetMulticastAddresses()));
  EXPECT_EQ(std::vector<std::wstring>{L"192.168.1.1"}, AddressTexts(first->GetDnsServerAddresses()));

  const CNetworkInterface *second = interfaces.ItemAt(1);
  EXPECT_STREQ(L"tun7", second->GetAdapterName());
  EXPECT_STREQ(L"VPN tunnel", second->GetFriendlyName());
  EXPECT_EQ(9u, second->GetIpv4Index());
  EXPECT_EQ(1400u, second->GetMtu());
  EXPECT_EQ(2u, second->GetOperationalStatus());
  EXPECT_EQ(0u, second->GetUnicastAddresses()->Count());
  EXPECT_EQ(second, interfaces.Find(L"VPN tunnel", &kMatchCase));
}

// A null chain is valid, empty input, while a null collection is refused even when there is
// nothing to add.
TEST(NetworkInterfaces, AnEmptyAdapterListAddsNothing)
{
  CNetworkInterfaceCollection interfaces;
  EXPECT_EQ(S_OK, AddNetworkInterfaces(nullptr, &interfaces));
  EXPECT_EQ(0u, interfaces.Count());
  EXPECT_EQ(E_POINTER, AddNetworkInterfaces(nullptr, nullptr));
}

// Pairs the number given to GetNetworkInterfaces with the AF_ value used to search the system
// list.
struct FamilyCase
{
  const char *name;
  unsigned family;
  int nativeFamily;
};

const FamilyCase kFamilyCases[] = {
  {"ipv4_only", ADDRESS_FAMILY_IPV4, AF_INET},
  {"ipv6_only", ADDRESS_FAMILY_IPV6, AF_INET6},
};

class NetworkInterfaceFamilies : public ::testing::TestWithParam<FamilyCase>
{
};

// The filter works on two levels: addresses of the other family are left out, and so are
// interfaces that would have no address left.
TEST_P(NetworkInterfaceFamilies, ListsOnlyAddressesOfTheFamily)
{
  if (!HasSystemFamily(GetParam().nativeFamily))
    GTEST_SKIP() << "this machine has no address of the family " << GetParam().name;
  CNetworkInterfaceCollection interfaces;
  ASSERT_EQ(S_OK, GetNetworkInterfaces(GetParam().family, &interfaces));
  EXPECT_GT(interfaces.Count(), 0u);
  for (unsigned i = 0; i < interfaces.Count(); i++)
  {
    const CIpAddressCollection *addresses = interfaces.ItemAt(i)->GetUnicastAddresses();
    EXPECT_GT(addresses->Count(), 0u) << "an interface without an address of the family is listed";
    for (unsigned j = 0; j < addresses->Count(); j++)
    {
      const CIpAddress *address = addresses->ItemAt(j);
      EXPECT_EQ(GetParam().family, address->GetFamily());
      // A link-local IPv6 address can only be bound with the scope of its interface.
      if (address->IsIpv6() && IN6_IS_ADDR_LINKLOCAL(reinterpret_cast<const in6_addr *>(
                                  static_cast<const SOCKET_ADDRESS_IPV6 *>(address->GetAddress())->address)))
      {
        // For an interface whose IPv6 index is 3, fe80::1 must carry scopeId 3.
        EXPECT_EQ(interfaces.ItemAt(i)->GetIpv6Index(), static_cast<const SOCKET_ADDRESS_IPV6 *>(address->GetAddress())->scopeId);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, NetworkInterfaceFamilies, ::testing::ValuesIn(kFamilyCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NetworkInterfaces, NullCollectionIsRefused)
{
  EXPECT_EQ(E_POINTER, GetNetworkInterfaces(ADDRESS_FAMILY_UNSPECIFIED, nullptr));
}

// Names need not be unique: Add accepts a second Ethernet, and Find returns the earlier one,
// recognised by its MTU of 1500.
TEST(NetworkInterfaceCollection, FindsTheFirstOfTwoWithTheSameNameAndIsNotCopied)
{
  CNetworkInterfaceCollection interfaces;
  for (unsigned mtu : {1500u, 9000u})
  {
    auto item = std::make_unique<CNetworkInterface>();
    ASSERT_TRUE(item->HasCollections());
    ASSERT_TRUE(item->SetFriendlyName(L"Ethernet"));
    item->SetMtu(mtu);
    // Add takes ownership on success. The unique_ptr lets go after the assertion has passed, so an
    // item that was refused is still freed.
    ASSERT_TRUE(interfaces.Add(item.get()));
    item.release();
  }
  EXPECT_EQ(2u, interfaces.Count());
  ASSERT_NE(nullptr, interfaces.Find(L"Ethernet", &kMatchCase));
  EXPECT_EQ(1500u, interfaces.Find(L"Ethernet", &kMatchCase)->GetMtu());
  EXPECT_EQ(nullptr, interfaces.Find(L"ethernet", &kMatchCase));
  EXPECT_NE(nullptr, interfaces.Find(L"ethernet", &kIgnoreCase));
  // Clone gives null for an interface, and appending copies of a collection of interfaces fails
  // and leaves the target empty.
  EXPECT_EQ(nullptr, interfaces.ItemAt(0)->Clone());
  CNetworkInterfaceCollection copy;
  EXPECT_FALSE(copy.AppendCopies(&interfaces));
  EXPECT_EQ(0u, copy.Count());
}

// A string property is null until set, is replaced by a later set, and is cleared by setting null,
// which also counts as success.
TEST(NetworkInterface, NewInterfaceHasEmptyCollectionsAndUnknownStatus)
{
  CNetworkInterface item;
  EXPECT_EQ(NETWORK_INTERFACE_STATUS_UNKNOWN, item.GetOperationalStatus());
  EXPECT_EQ(0u, item.GetUnicastAddresses()->Count());
  EXPECT_EQ(nullptr, item.GetFriendlyName());
  EXPECT_TRUE(item.SetDescription(L"first"));
  EXPECT_TRUE(item.SetDescription(L"second"));
  EXPECT_STREQ(L"second", item.GetDescription());
  EXPECT_TRUE(item.SetDescription(nullptr));
  EXPECT_EQ(nullptr, item.GetDescription());
}
} // namespace
