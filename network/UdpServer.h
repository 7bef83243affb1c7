#pragma once

// A UDP server: one non-blocking UDP socket on the same port on every unicast address of every
// adapter that is up.

#include "network/SimpleServer.h"
#include "network/UdpSocketContext.h"

class CUdpServer : public CSimpleServer
{
public:
  explicit CUdpServer(unsigned kind = SERVER_KIND_UDP) : CSimpleServer(kind) {}

  using CSimpleServer::Initialize;
  // slot 4: a context with the port in its address for every unicast address of every interface
  // that is up (family is not used: the interfaces are already of the wanted family).
  HRESULT Initialize(unsigned family, unsigned port, CNetworkInterfaceCollection *interfaces) override;
  // slot 6: creates, sets non-blocking and binds each context's socket; the first failure ends it.
  HRESULT StartListening() override;

  // The context at the index as the UDP context it is; null past the end.
  CUdpSocketContext *GetUdpContext(unsigned index) const;

private:
  HRESULT AddContexts(unsigned port, CIpAddressCollection *addresses);
};
