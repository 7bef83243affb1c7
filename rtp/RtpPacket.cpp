/*
 * Splits one RTP frame into header fields, contributing sources, header extension and payload.
 * Parse runs the base parse, then ParseFields walks the octets with a position that moves past
 * each variable part, and StorePayload copies what is left. The payload block outlives Clear, so a
 * packet object used again for frames of similar size needs no new block. A failed parse ends in
 * Clear, which leaves no half-read fields behind.
 */
#include "rtp/RtpPacket.h"

#include <cstring>
#include <new>

CContributeSourceIdentifierCollection::~CContributeSourceIdentifierCollection()
{
  this->Clear();
}

CContributeSourceIdentifier *CContributeSourceIdentifierCollection::CloneItem(CContributeSourceIdentifier *item) const
{
  if (item == nullptr)
    return nullptr;
  return new (std::nothrow) CContributeSourceIdentifier(item->GetIdentifier());
}

CRtpPacket::CRtpPacket()
  : payloadType(RTP_VALUE_NOT_SET), sequenceNumber(RTP_VALUE_NOT_SET), timestamp(RTP_VALUE_NOT_SET),
    synchronizationSourceIdentifier(RTP_VALUE_NOT_SET), extensionProfile(RTP_VALUE_NOT_SET), extensionData(nullptr),
    extensionSize(RTP_VALUE_NOT_SET), payload(nullptr), payloadSize(0), payloadBlock(nullptr), payloadCapacity(0)
{
}

CRtpPacket::~CRtpPacket()
{
  FreeAndClear(this->extensionData);
  // payload only points into payloadBlock, so it is dropped here and the memory is freed once,
  // through the block.
  this->payload = nullptr;
  FreeAndClear(this->payloadBlock);
}

void CRtpPacket::Clear()
{
  CBaseRtpPacket::Clear();
  this->payloadType = RTP_VALUE_NOT_SET;
  this->sequenceNumber = RTP_VALUE_NOT_SET;
  this->timestamp = RTP_VALUE_NOT_SET;
  this->synchronizationSourceIdentifier = RTP_VALUE_NOT_SET;
  this->contributeSourceIdentifiers.Clear();
  this->extensionProfile = RTP_VALUE_NOT_SET;
  FreeAndClear(this->extensionData);
  this->extensionSize = RTP_VALUE_NOT_SET;
  // The payload is gone; its block stays for the next parse.
  this->payload = nullptr;
  this->payloadSize = 0;
}

bool CRtpPacket::Parse(const unsigned char *data, unsigned length)
{
  if (data == nullptr || length < RTP_PACKET_HEADER_SIZE || !CBaseRtpPacket::Parse(data, length) ||
      !this->ParseFields(data, length))
  {
    this->Clear();
    return false;
  }
  return true;
}

bool CRtpPacket::ParseFields(const unsigned char *data, unsigned length)
{
  if (this->version != RTP_PACKET_VERSION)
    return false;
  // The flag bits have to be stored before IsExtension and IsPadding are asked further down.
  if ((data[0] & 0x10) != 0)
    this->flags |= RTP_PACKET_FLAG_EXTENSION;
  if ((data[1] & 0x80) != 0)
    this->flags |= RTP_PACKET_FLAG_MARKER;
  this->payloadType = data[1] & RTP_PACKET_PAYLOAD_TYPE_MASK;
  this->sequenceNumber = ReadUInt16(data + 2);
  this->timestamp = ReadUInt32(data + 4);
  this->synchronizationSourceIdentifier = ReadUInt32(data + 8);

  const unsigned contributeSourceCount = data[0] & 0x0F;
  // Each contributing source takes 4 octets: a count of 2 puts the position at 12 + 8 = 20. The
  // check after this covers all the reads in the loop.
  unsigned position = RTP_PACKET_HEADER_SIZE + 4 * contributeSourceCount;
  if (position > length)
    return false;
  for (unsigned i = 0; i < contributeSourceCount; i++)
  {
    auto *identifier = new (std::nothrow) CContributeSourceIdentifier(ReadUInt32(data + RTP_PACKET_HEADER_SIZE + 4 * i));
    if (!this->contributeSourceIdentifiers.Add(identifier))
    {
      // A source that Add refused is still owned here.
      delete identifier;
      return false;
    }
  }

  if (this->IsExtension())
  {
    // position never exceeds length at this point, so the unsigned subtraction cannot wrap; the
    // later checks keep that true for the payload size.
    if (length - position < 4)
      return false;
    this->extensionProfile = ReadUInt16(data + position);
    // The extension length counts 32-bit words without its own 4-octet header: 2 means 8 octets of
    // data, and 0 is a valid empty extension.
    this->extensionSize = 4 * ReadUInt16(data + position + 2);
    position += 4;
    if (length - position < this->extensionSize)
      return false;
    if (!ReplaceOctets(this->extensionData, data + position, this->extensionSize))
      return false;
    position += this->extensionSize;
  }

  // The rest up to the end of the frame is payload; with padding, its last octet counts the
  // padding octets, itself included, so it is never 0.
  const unsigned rest = length - position;
  // With nothing left after the header parts, the last octet belongs to them and must not be read
  // as a padding count.
  if (this->IsPadding() && rest != 0)
  {
    this->paddingSize = data[length - 1];
    if (this->paddingSize == 0 || this->paddingSize > rest)
      return false;
  }
  // With 160 octets left and a last octet of 4, the payload is 156 octets. Padding that fills the
  // whole rest gives an empty payload, which is accepted.
  this->payloadSize = rest - this->paddingSize;
  if (!this->StorePayload(data + position, this->payloadSize))
    return false;

  this->size = length;
  this->baseType = BASE_RTP_PACKET_TYPE_RTP;
  return true;
}

bool CRtpPacket::StorePayload(const unsigned char *data, unsigned length)
{
  // An empty payload leaves the payload pointer as it is, which is null once the packet has been
  // cleared.
  if (length == 0)
    return true;
  if (length > this->payloadCapacity)
  {
    FreeAndClear(this->payloadBlock);
    // The capacity goes to 0 before the allocation, so that after a failure the next parse does
    // not copy into a block that is gone.
    this->payloadCapacity = 0;
    this->payloadBlock = static_cast<unsigned char *>(CoTaskMemAlloc(length));
    if (this->payloadBlock == nullptr)
      return false;
    this->payloadCapacity = length;
  }
  std::memcpy(this->payloadBlock, data, length);
  this->payload = this->payloadBlock;
  return true;
}

bool CRtpPacket::ParseWithPayloadType(const unsigned char *data, unsigned length, unsigned expectedPayloadType)
{
  // The payload type is checked before the full parse so that a packet of another type costs no
  // payload copy; the outcome is the same as parsing first.
  if (data == nullptr || length < RTP_PACKET_HEADER_SIZE || (data[1] & RTP_PACKET_PAYLOAD_TYPE_MASK) != expectedPayloadType)
  {
    this->Clear();
    return false;
  }
  // The qualified name bypasses virtual dispatch: a derived Parse can call this method without
  // being entered again from here.
  return CRtpPacket::Parse(data, length);
}

unsigned CRtpPacket::GetPayloadType() const
{
  return this->payloadType;
}

unsigned CRtpPacket::GetSequenceNumber() const
{
  return this->sequenceNumber;
}

unsigned CRtpPacket::GetTimestamp() const
{
  return this->timestamp;
}

unsigned CRtpPacket::GetSynchronizationSourceIdentifier() const
{
  return this->synchronizationSourceIdentifier;
}

const unsigned char *CRtpPacket::GetPayload() const
{
  return this->payload;
}

unsigned CRtpPacket::GetPayloadSize() const
{
  return this->payloadSize;
}

bool CRtpPacket::IsExtension() const
{
  return this->IsSetFlags(RTP_PACKET_FLAG_EXTENSION);
}

bool CRtpPacket::IsMarker() const
{
  return this->IsSetFlags(RTP_PACKET_FLAG_MARKER);
}
