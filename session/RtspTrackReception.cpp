/*
 * Stores where a track's receiver reports go; the length stays 0, meaning no address, unless the
 * address fits and its port could be set.
 */
#include "session/RtspTrackReception.h"

#include <cstring>

void CRtspTrackReception::SetReportAddress(const unsigned char *address, unsigned length, unsigned port)
{
  this->reportAddressLength = 0;
  if (address == nullptr || length == 0 || length > sizeof(this->reportAddress))
    return;
  std::memcpy(this->reportAddress, address, length);
  if (SocketAddressSetPort(this->reportAddress, length, static_cast<uint16_t>(port)))
    this->reportAddressLength = length;
}
