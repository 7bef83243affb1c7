/*
 * Owns a server's socket contexts from construction until StopListening or destruction. The
 * two-argument Initialize gathers the machine's interfaces and passes them to the virtual
 * three-argument one, so a derived server overrides that step alone. StartListening succeeds here
 * without opening a socket.
 */
#include "network/SimpleServer.h"

#include "common/StringHelpers.h"

#include <memory>
#include <new>

CSimpleServer::CSimpleServer(unsigned kind) : kind(kind)
{
  // A failed allocation leaves null here, which Initialize later reports as E_POINTER.
  this->servers = new (std::nothrow) CSocketContextCollection();
}

CSimpleServer::~CSimpleServer()
{
  DeleteAndClear(this->servers);
}

CSocketContextCollection *CSimpleServer::GetServers() const
{
  return this->servers;
}

unsigned CSimpleServer::GetKind() const
{
  return this->kind;
}

bool CSimpleServer::IsKind(unsigned value) const
{
  return this->kind == value;
}

HRESULT CSimpleServer::Initialize(unsigned, unsigned, CNetworkInterfaceCollection *interfaces)
{
  return (this->servers == nullptr || interfaces == nullptr) ? E_POINTER : S_OK;
}

HRESULT CSimpleServer::Initialize(unsigned family, unsigned port)
{
  std::unique_ptr<CNetworkInterfaceCollection> interfaces(new (std::nothrow) CNetworkInterfaceCollection());
  if (interfaces == nullptr)
    return E_OUTOFMEMORY;
  const HRESULT result = GetNetworkInterfaces(family, interfaces.get());
  if (FAILED(result))
    return result;
  // The interface list is freed on return, so an override must copy whatever it keeps.
  return this->Initialize(family, port, interfaces.get());
}

HRESULT CSimpleServer::StartListening()
{
  return S_OK;
}

HRESULT CSimpleServer::StopListening()
{
  DeleteAndClear(this->servers);
  return S_OK;
}
