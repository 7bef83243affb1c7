#include "session/RtspWorkerState.h"

#include "common/StringHelpers.h"
#include "platform/Memory.h"

#include <cstring>
#include <new>

CRtspWorkerState::CRtspWorkerState()
{
  this->receiveBuffer = static_cast<unsigned char *>(CoTaskMemAlloc(RTSP_WORKER_RECEIVE_BUFFER_SIZE));
  if (this->receiveBuffer != nullptr)
    std::memset(this->receiveBuffer, 0, RTSP_WORKER_RECEIVE_BUFFER_SIZE);
  // Only the pages the datagrams reach become resident: about one per slot for MPEG-TS.
  this->datagramBuffer = static_cast<unsigned char *>(CoTaskMemAlloc(RTSP_WORKER_DATAGRAM_BATCH * RTSP_WORKER_DATAGRAM_BUFFER_SIZE));
  for (unsigned i = 0; this->datagramBuffer != nullptr && i < RTSP_WORKER_DATAGRAM_BATCH; i++)
  {
    this->datagrams[i].buffer = this->datagramBuffer + i * RTSP_WORKER_DATAGRAM_BUFFER_SIZE + INTERLEAVED_PACKET_HEADER_SIZE;
    this->datagrams[i].size = RTSP_WORKER_DATAGRAM_BUFFER_SIZE - INTERLEAVED_PACKET_HEADER_SIZE;
  }
  this->frame = new (std::nothrow) CInterleavedPacket();
  this->strayResponse = new (std::nothrow) CRtspResponse();
}

CRtspWorkerState::~CRtspWorkerState()
{
  this->DropExchange();
  FreeAndClear(this->receiveBuffer);
  FreeAndClear(this->datagramBuffer);
  DeleteAndClear(this->frame);
  DeleteAndClear(this->strayResponse);
}

void CRtspWorkerState::StartExchange(CRtspRequest *request, CRtspResponse *response, DWORD now)
{
  this->DropExchange();
  this->exchangeRequest = request;
  this->exchangeResponse = response;
  this->exchangeStart = now;
  this->exchangeTimeout = (request != nullptr) ? request->GetTimeout() : 0;
}

void CRtspWorkerState::DropExchange()
{
  DeleteAndClear(this->exchangeRequest);
  DeleteAndClear(this->exchangeResponse);
  this->exchangeStart = 0;
  this->exchangeTimeout = 0;
}

bool CRtspWorkerState::IsExchangeOverdue(DWORD now) const
{
  if (!this->HasExchange() || this->exchangeTimeout == UINT32_MAX)
    return false;
  // The unsigned difference of tick counts is the elapsed time also across a wrap of the count.
  return static_cast<DWORD>(now - this->exchangeStart) > this->exchangeTimeout;
}

void CRtspWorkerState::NoteReceptionDeadline(DWORD deadline)
{
  if (!this->hasReceptionDeadline || static_cast<int>(deadline - this->receptionDeadline) < 0)
    this->receptionDeadline = deadline;
  this->hasReceptionDeadline = true;
}

unsigned CRtspWorkerState::GetReceptionWait(DWORD now, unsigned longest) const
{
  if (!this->hasReceptionDeadline)
    return longest;
  // Tick counts wrap; the signed difference tells which comes first.
  const int left = static_cast<int>(this->receptionDeadline - now);
  if (left <= 0)
    return 0;
  return (static_cast<unsigned>(left) < longest) ? static_cast<unsigned>(left) : longest;
}
