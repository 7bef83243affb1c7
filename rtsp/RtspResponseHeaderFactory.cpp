/*
 * Tries a received line against a fixed table of typed classes and returns the first object whose
 * Parse accepts it, or a plain header when none does. The plain parse runs first as a gate, so a
 * line it refuses never reaches the typed classes. Each attempt uses a fresh object, so a refused
 * parse leaves no trace in the result.
 */
#include "rtsp/RtspResponseHeaderFactory.h"

#include "rtsp/RtspAllowResponseHeader.h"
#include "rtsp/RtspContentBaseResponseHeader.h"
#include "rtsp/RtspContentLengthResponseHeader.h"
#include "rtsp/RtspContentLocationResponseHeader.h"
#include "rtsp/RtspContentTypeResponseHeader.h"
#include "rtsp/RtspLocationResponseHeader.h"
#include "rtsp/RtspPublicResponseHeader.h"
#include "rtsp/RtspSequenceResponseHeader.h"
#include "rtsp/RtspServerResponseHeader.h"
#include "rtsp/RtspSessionResponseHeader.h"
#include "rtsp/RtspTransportResponseHeader.h"
#include "rtsp/RtspWwwAuthenticateResponseHeader.h"

#include <memory>
#include <new>

namespace
{
// Gives every typed class the same creation signature, so that the table can hold plain function
// pointers.
template <typename THeader> CRtspResponseHeader *Create()
{
  return new (std::nothrow) THeader();
}

// The typed classes in the order they are tried; the first that accepts the line keeps it.
using HeaderCreator = CRtspResponseHeader *(*)();
const HeaderCreator kTypedHeaders[] = {
    Create<CRtspSequenceResponseHeader>,      Create<CRtspPublicResponseHeader>,
    Create<CRtspLocationResponseHeader>,      Create<CRtspServerResponseHeader>,
    Create<CRtspAllowResponseHeader>,         Create<CRtspContentBaseResponseHeader>,
    Create<CRtspContentLengthResponseHeader>, Create<CRtspContentLocationResponseHeader>,
    Create<CRtspContentTypeResponseHeader>,   Create<CRtspTransportResponseHeader>,
    Create<CRtspSessionResponseHeader>,
    Create<CRtspWwwAuthenticateResponseHeader>,
};
} // namespace

CRtspResponseHeader *CRtspResponseHeaderFactory::CreateResponseHeader(const wchar_t *line, unsigned length)
{
  if (line == nullptr || length == 0)
    return nullptr;
  std::unique_ptr<CRtspResponseHeader> plain(new (std::nothrow) CRtspResponseHeader());
  if (plain == nullptr || !plain->Parse(line, length))
    return nullptr;

  for (const HeaderCreator create : kTypedHeaders)
  {
    // A candidate that refuses the line is destroyed at the end of its turn.
    std::unique_ptr<CRtspResponseHeader> typed(create());
    // A failed allocation gives null instead of the plain header, which would pass a line of a
    // known type off as an unknown one.
    if (typed == nullptr)
      return nullptr;
    if (typed->Parse(line, length))
      return typed.release();
  }
  return plain.release();
}
