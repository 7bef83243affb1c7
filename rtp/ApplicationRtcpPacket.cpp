/*
 * Turns an application-defined RTCP packet into owned copies of its name and data. Parse checks
 * the type octet, lets ParseHeader set up the payload, then has ParseApplication split it; a
 * failure at any step ends in Clear, so no half-filled packet remains.
 */
#include "rtp/ApplicationRtcpPacket.h"

CApplicationRtcpPacket::CApplicationRtcpPacket()
  : synchronizationSourceIdentifier(0), name(nullptr), applicationData(nullptr), applicationDataSize(0)
{
}

CApplicationRtcpPacket::~CApplicationRtcpPacket()
{
  FreeAndClear(this->name);
  FreeAndClear(this->applicationData);
}

void CApplicationRtcpPacket::Clear()
{
  CRtcpPacket::Clear();
  this->synchronizationSourceIdentifier = 0;
  FreeAndClear(this->name);
  FreeAndClear(this->applicationData);
  this->applicationDataSize = 0;
}

bool CApplicationRtcpPacket::Parse(const unsigned char *data, unsigned length)
{
  // The order matters: length and pointer are tested before data[1] is read, and ParseApplication
  // relies on the payload that ParseHeader sets.
  if (length < 2 || data == nullptr || data[1] != APPLICATION_RTCP_PACKET_TYPE || !this->ParseHeader(data, length) ||
      !this->ParseApplication())
  {
    this->Clear();
    return false;
  }
  return true;
}

bool CApplicationRtcpPacket::ParseApplication()
{
  if (this->payloadSize < APPLICATION_RTCP_PACKET_MINIMUM_PAYLOAD_SIZE)
    return false;
  this->synchronizationSourceIdentifier = ReadUInt32(this->payload);
  this->name = OctetsToWide(this->payload + 4, 4);
  if (this->name == nullptr)
    return false;
  // A 20-octet payload leaves 12 octets of data after source and name; one of exactly 8 leaves
  // none, which still parses, with applicationData null.
  this->applicationDataSize = this->payloadSize - APPLICATION_RTCP_PACKET_MINIMUM_PAYLOAD_SIZE;
  return ReplaceOctets(this->applicationData, this->payload + APPLICATION_RTCP_PACKET_MINIMUM_PAYLOAD_SIZE,
                       this->applicationDataSize);
}

unsigned CApplicationRtcpPacket::GetSynchronizationSourceIdentifier() const
{
  return this->synchronizationSourceIdentifier;
}

const wchar_t *CApplicationRtcpPacket::GetName() const
{
  return this->name;
}

const unsigned char *CApplicationRtcpPacket::GetApplicationData() const
{
  return this->applicationData;
}

unsigned CApplicationRtcpPacket::GetApplicationDataSize() const
{
  return this->applicationDataSize;
}
