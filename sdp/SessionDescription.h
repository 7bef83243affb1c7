#pragma once

// The object tree of an SDP session description: the session-level lines, the session-level
// attributes and one media description per m= line. Read only: the system never writes SDP.

#include "sdp/AttributeCollection.h"
#include "sdp/ConnectionData.h"
#include "sdp/MediaDescriptionCollection.h"
#include "sdp/Origin.h"
#include "sdp/ProtocolVersion.h"
#include "sdp/SessionInformation.h"
#include "sdp/SessionName.h"

class CSessionDescription
{
public:
  CSessionDescription();
  ~CSessionDescription();
  CSessionDescription(const CSessionDescription &) = delete;
  CSessionDescription &operator=(const CSessionDescription &) = delete;

  // Reads the whole description (length characters; the reading also stops at a terminating
  // null), replacing any earlier content. True when every line was read; a false result may leave
  // the tree partly filled.
  bool Parse(const wchar_t *text, unsigned length);

  CProtocolVersion *GetProtocolVersion() const { return this->protocolVersion; }
  COrigin *GetOrigin() const { return this->origin; }
  CSessionName *GetSessionName() const { return this->sessionName; }
  CSessionInformation *GetSessionInformation() const { return this->sessionInformation; }
  CConnectionData *GetConnectionData() const { return this->connectionData; }
  CMediaDescriptionCollection *GetMediaDescriptions() const { return this->mediaDescriptions; }
  CAttributeCollection *GetAttributes() const { return this->attributes; }

private:
  void DeleteSessionLines();
  bool Store(std::unique_ptr<CSessionTag> &tag);

  CProtocolVersion *protocolVersion = nullptr;
  COrigin *origin = nullptr;
  CSessionName *sessionName = nullptr;
  CSessionInformation *sessionInformation = nullptr;
  CConnectionData *connectionData = nullptr;
  CMediaDescriptionCollection *mediaDescriptions = nullptr;
  CAttributeCollection *attributes = nullptr;
};
