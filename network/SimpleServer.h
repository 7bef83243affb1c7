#pragma once

// A server: a set of socket contexts, one per bound address, and the number of its kind.

#include "network/NetworkInterface.h"
#include "network/SocketContext.h"

// The kind number of UDP servers.
constexpr unsigned SERVER_KIND_UDP = 2;

class CSimpleServer
{
public:
  explicit CSimpleServer(unsigned kind);
  CSimpleServer(const CSimpleServer &) = delete;
  CSimpleServer &operator=(const CSimpleServer &) = delete;

  // slot 0
  virtual ~CSimpleServer();
  // slot 1
  virtual CSocketContextCollection *GetServers() const;
  // slot 2
  virtual unsigned GetKind() const;
  // slot 3
  virtual bool IsKind(unsigned value) const;
  // slot 4: E_POINTER unless the context collection and the interfaces exist.
  virtual HRESULT Initialize(unsigned family, unsigned port, CNetworkInterfaceCollection *interfaces);
  // slot 5: slot 4 with the machine's interfaces of the family (0 for IPv4 and IPv6).
  virtual HRESULT Initialize(unsigned family, unsigned port);
  // slot 6
  virtual HRESULT StartListening();
  // slot 7: closes every socket and drops the contexts; the server cannot be initialised again.
  virtual HRESULT StopListening();

  CSocketContextCollection *servers;
  unsigned kind;
};
