/*
 * Turns the unicast addresses of the adapters that are up into UDP socket contexts and later opens
 * them. Initialize rebuilds the collection through AddContexts without opening a socket;
 * StartListening then works through that collection in order. A failure in either stops at once
 * and leaves the contexts or sockets made so far in place.
 */
#include "network/UdpServer.h"

#include <memory>
#include <new>

HRESULT CUdpServer::Initialize(unsigned, unsigned port, CNetworkInterfaceCollection *interfaces)
{
  if (this->servers == nullptr || interfaces == nullptr)
    return E_POINTER;
  // Keeps a repeated Initialize from adding a second set of contexts beside the first.
  this->servers->Clear();
  for (unsigned i = 0; i < interfaces->Count(); i++)
  {
    const CNetworkInterface *item = interfaces->ItemAt(i);
    if (item == nullptr)
      return E_POINTER;
    if (item->GetOperationalStatus() != NETWORK_INTERFACE_STATUS_UP)
      continue;
    const HRESULT result = this->AddContexts(port, item->GetUnicastAddresses());
    if (FAILED(result))
      return result;
  }
  return S_OK;
}

HRESULT CUdpServer::AddContexts(unsigned port, CIpAddressCollection *addresses)
{
  if (addresses == nullptr)
    return S_OK;
  for (unsigned i = 0; i < addresses->Count(); i++)
  {
    const CIpAddress *source = addresses->ItemAt(i);
    std::unique_ptr<CIpAddress> address((source == nullptr) ? nullptr : source->Clone());
    if (address == nullptr)
      return E_OUTOFMEMORY;
    // One address of another family fails the whole call; it is not skipped.
    if (!address->IsIpv4() && !address->IsIpv6())
      return E_INVALIDARG;
    address->SetPort(static_cast<uint16_t>(port));
    address->SetSocketType(SOCKET_TYPE_DATAGRAM);
    address->SetProtocol(SOCKET_PROTOCOL_UDP);
    std::unique_ptr<CUdpSocketContext> context(new (std::nothrow) CUdpSocketContext());
    if (context == nullptr)
      return E_OUTOFMEMORY;
    const HRESULT result = context->SetIpAddress(address.get());
    if (FAILED(result))
      return result;
    if (!this->servers->Add(context.get()))
      return E_OUTOFMEMORY;
    // Ownership passes to the collection only after Add succeeded. Until then the unique_ptr frees
    // the context on each early return.
    context.release();
  }
  return S_OK;
}

HRESULT CUdpServer::StartListening()
{
  if (this->servers == nullptr)
    return E_POINTER;
  for (unsigned i = 0; i < this->servers->Count(); i++)
  {
    CSocketContext *context = this->servers->ItemAt(i);
    HRESULT result = context->CreateSocket();
    if (SUCCEEDED(result))
      result = context->SetBlockingMode(false);
    // The reader takes datagrams in batches, some time after they came; their arrival times keep
    // what is measured from them (jitter, reordering) true. Without them the time of the read
    // stands in.
    if (SUCCEEDED(result))
      SocketEnableArrivalTimes(context->GetSocket());
    // Bound last, so that no datagram can arrive before non-blocking mode and arrival times have
    // been set up.
    if (SUCCEEDED(result))
      result = context->Bind();
    if (FAILED(result))
      return result;
  }
  return S_OK;
}

CUdpSocketContext *CUdpServer::GetUdpContext(unsigned index) const
{
  if (this->servers == nullptr)
    return nullptr;
  return dynamic_cast<CUdpSocketContext *>(this->servers->ItemAt(index));
}
