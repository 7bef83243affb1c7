#pragma once

// Local UDP port pairs (p, p+1) for the tracks of a process's sessions, inside a configured range
// of ports. The machine's interfaces are listed once per allocator (one negotiation), not once per
// port tried. The allocators of a process share where the next search starts (an atomic hint per
// first port), so that sessions starting side by side do not all scan from the first port of the
// range. A port someone else holds is skipped by one; any other failure (the interfaces cannot be
// listed, no interface that is up has an address, a socket cannot be created) ends the search at
// once with its reason, since no other port of the range would fare better.

#include "network/UdpServer.h"

#include <cstdint>
#include <memory>

// The highest port number; no pair starts at it.
constexpr unsigned CLIENT_PORT_HIGHEST = 65535;
// Ports in the range by default: 50000 up to 65535.
constexpr unsigned CLIENT_PORT_RANGE_DEFAULT = 15536;
// Room for the text of a failure.
constexpr unsigned CLIENT_PORT_FAILURE_LENGTH = 256;

class CClientPortAllocator
{
public:
  // The range holds the ports first .. first + range - 1 (never above 65535).
  CClientPortAllocator(unsigned first, unsigned range);
  CClientPortAllocator(const CClientPortAllocator &) = delete;
  CClientPortAllocator &operator=(const CClientPortAllocator &) = delete;

  // Opens the pair's two servers on every address of the interfaces that are up and starts them
  // listening. port: in, where the search starts (moved into the range); the first search of an
  // allocator starts where the process's last pair for the same first port ended instead. Out: the
  // pair's first port. S_OK, or the failure whose reason GetFailure tells; the servers are then
  // empty.
  HRESULT OpenPair(unsigned &port, std::unique_ptr<CUdpServer> &data, std::unique_ptr<CUdpServer> &control);
  // What made the last OpenPair fail ("" before any failure).
  const wchar_t *GetFailure() const { return this->failure; }

  // Interfaces to use instead of the machine's (the allocator takes them over); before OpenPair.
  void SetInterfaces(CNetworkInterfaceCollection *interfaces);
  // How often the machine's interfaces were listed.
  unsigned GetInterfaceReads() const { return this->interfaceReads; }

  // Forgets the process's hint for this first port: the next allocator starts at the first port.
  static void ResetHint(unsigned first);

private:
  HRESULT ReadInterfaces();
  unsigned StartPort(unsigned port);
  unsigned NextAfter(unsigned port) const;
  void NoteOpened(unsigned port);
  HRESULT OpenServer(unsigned port, std::unique_ptr<CUdpServer> &server);
  HRESULT Fail(HRESULT result, const wchar_t *format, ...);

  unsigned first;
  unsigned lastStart = 0; // the highest port a pair may start at
  bool usable = false;    // at least one pair fits in the range
  bool searched = false;
  uint64_t reserved = 0; // the hint as this allocator last set it
  std::unique_ptr<CNetworkInterfaceCollection> interfaces;
  HRESULT interfacesResult = S_OK;
  unsigned interfaceReads = 0;
  wchar_t failure[CLIENT_PORT_FAILURE_LENGTH] = {};
};
