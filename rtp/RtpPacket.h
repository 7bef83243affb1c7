#pragma once

// An RTP packet: the fixed header, the contributing sources, the header extension and an owned
// copy of the payload with the padding removed.

#include "rtp/BaseRtpPacket.h"

constexpr unsigned RTP_PACKET_FLAG_EXTENSION = 0x00000002u;
constexpr unsigned RTP_PACKET_FLAG_MARKER = 0x00000004u;

constexpr unsigned RTP_PACKET_HEADER_SIZE = 12;
constexpr unsigned RTP_PACKET_VERSION = 2;
// The payload type in the second octet, below the marker bit.
constexpr unsigned RTP_PACKET_PAYLOAD_TYPE_MASK = 0x7F;

// One contributing source of an RTP packet.
class CContributeSourceIdentifier
{
public:
  explicit CContributeSourceIdentifier(unsigned identifier) : identifier(identifier) {}

  unsigned GetIdentifier() const { return this->identifier; }

private:
  unsigned identifier;
};

class CContributeSourceIdentifierCollection : public CCollection<CContributeSourceIdentifier>
{
public:
  CContributeSourceIdentifierCollection() = default;
  ~CContributeSourceIdentifierCollection() override;

  CContributeSourceIdentifier *CloneItem(CContributeSourceIdentifier *item) const override;
};

class CRtpPacket : public CBaseRtpPacket
{
public:
  CRtpPacket();
  ~CRtpPacket() override;

  void Clear() override;
  // Takes every given octet: an RTP packet always ends its frame.
  bool Parse(const unsigned char *data, unsigned length) override;

  virtual unsigned GetPayloadType() const;
  virtual unsigned GetSequenceNumber() const;
  virtual unsigned GetTimestamp() const;
  virtual unsigned GetSynchronizationSourceIdentifier() const;
  virtual const unsigned char *GetPayload() const;
  virtual unsigned GetPayloadSize() const;
  virtual bool IsExtension() const;
  virtual bool IsMarker() const;

  const CContributeSourceIdentifierCollection *GetContributeSourceIdentifiers() const { return &this->contributeSourceIdentifiers; }
  unsigned GetExtensionProfile() const { return this->extensionProfile; }
  const unsigned char *GetExtensionData() const { return this->extensionData; }
  unsigned GetExtensionSize() const { return this->extensionSize; }

protected:
  // Parses as RTP and keeps the packet only when its payload type is the given one.
  bool ParseWithPayloadType(const unsigned char *data, unsigned length, unsigned expectedPayloadType);

  unsigned payloadType;
  unsigned sequenceNumber;
  unsigned timestamp;
  unsigned synchronizationSourceIdentifier;
  CContributeSourceIdentifierCollection contributeSourceIdentifiers;
  unsigned extensionProfile;
  unsigned char *extensionData;
  unsigned extensionSize;
  unsigned char *payload;
  unsigned payloadSize;

private:
  bool ParseFields(const unsigned char *data, unsigned length);
  // Copies the payload into the packet's own block, which is kept (and grown when too small)
  // from one parse to the next: a packet parsed again costs no allocation.
  bool StorePayload(const unsigned char *data, unsigned length);

  unsigned char *payloadBlock;
  unsigned payloadCapacity;
};
