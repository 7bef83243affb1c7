#pragma once

// The machine's network adapters with their addresses, in the layout of the system's adapter
// list: one caller-supplied block holding a chain of adapters, each with chains of socket
// addresses (in the layout of platform/Socket.h).

#include "platform/Types.h"

// Error numbers of the adapter list.
constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
constexpr DWORD ERROR_NO_DATA = 232;

// Flags of GetAdaptersAddresses.
constexpr DWORD GAA_FLAG_INCLUDE_PREFIX = 0x0010;

// Operational states of an adapter.
constexpr DWORD IF_OPER_STATUS_UP = 1;
constexpr DWORD IF_OPER_STATUS_DOWN = 2;
constexpr DWORD IF_OPER_STATUS_UNKNOWN = 4;
constexpr DWORD IF_OPER_STATUS_LOWER_LAYER_DOWN = 7;

struct SOCKET_ADDRESS
{
  void *lpSockaddr;
  int iSockaddrLength;
};

// One entry of an adapter's unicast, anycast, multicast or DNS-server address list.
struct IP_ADAPTER_ADDRESS_ENTRY
{
  IP_ADAPTER_ADDRESS_ENTRY *Next;
  SOCKET_ADDRESS Address;
};

struct IP_ADAPTER_ADDRESSES
{
  IP_ADAPTER_ADDRESSES *Next;
  DWORD IfIndex; // IPv4 interface index
  char *AdapterName;
  IP_ADAPTER_ADDRESS_ENTRY *FirstUnicastAddress;
  IP_ADAPTER_ADDRESS_ENTRY *FirstAnycastAddress;
  IP_ADAPTER_ADDRESS_ENTRY *FirstMulticastAddress;
  IP_ADAPTER_ADDRESS_ENTRY *FirstDnsServerAddress;
  wchar_t *DnsSuffix;
  wchar_t *Description;
  wchar_t *FriendlyName;
  DWORD Mtu;
  DWORD OperStatus;
  DWORD Ipv6IfIndex;
};

// Fills the block with the adapters that have the address family (0 both IPv4 and IPv6, 2 IPv4,
// 23 IPv6), each with its addresses of that family. size is the room in bytes on entry;
// ERROR_BUFFER_OVERFLOW with the needed size in size when the block is missing or too small;
// ERROR_NO_DATA when there is no such adapter; ERROR_INVALID_PARAMETER for another family or a
// null size. When the system's list cannot be read: ERROR_NOT_ENOUGH_MEMORY, or the socket error
// number of the cause (WSAEMFILE when the process has no descriptor left, WSAENOBUFS), never
// ERROR_NO_DATA. On Linux an adapter's name serves as adapter name and friendly name; DNS suffix and
// description are empty and the anycast, multicast and DNS-server lists are empty, since the
// system keeps no such data per interface.
DWORD GetAdaptersAddresses(DWORD family, DWORD flags, void *reserved, IP_ADAPTER_ADDRESSES *addresses, DWORD *size);
