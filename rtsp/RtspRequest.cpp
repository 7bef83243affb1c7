/*
 * Holds the fields of an outgoing RTSP request and turns them into wire text. The setters change
 * the stored strings, the timeout or the typed headers; GetRequest then drops the last text and
 * has FormatRequest build a new one. The sequence number and session identifier have no fields
 * here: they live in the "Cseq" and "Session" headers of the collection. Cloning pairs
 * CreateRequest, which supplies the object, with CloneInternal, which fills it.
 */
#include "rtsp/RtspRequest.h"

#include "common/Clone.h"
#include "rtsp/RtspSequenceRequestHeader.h"
#include "rtsp/RtspSessionRequestHeader.h"

#include <climits>
#include <new>

namespace
{
// The old text is freed before the new one is copied, so text must not point into field. A null
// text empties the field and counts as success; a failed copy leaves the field null.
bool ReplaceString(wchar_t *&field, const wchar_t *text)
{
  FreeAndClear(field);
  field = DuplicateString(text);
  return text == nullptr || field != nullptr;
}
} // namespace

CRtspRequest::CRtspRequest() : CRtspRequest(true) {}

CRtspRequest::CRtspRequest(bool addSequenceHeader)
{
  this->requestHeaders = new (std::nothrow) CRtspRequestHeaderCollection();
  if (addSequenceHeader)
    this->AddDefaultHeader(new (std::nothrow) CRtspSequenceRequestHeader());
}

CRtspRequest::~CRtspRequest()
{
  FreeAndClear(this->uri);
  FreeAndClear(this->requestText);
  FreeAndClear(this->version);
  DeleteAndClear(this->requestHeaders);
}

void CRtspRequest::AddDefaultHeader(CRtspRequestHeader *header)
{
  if (header == nullptr)
    return;
  // The collection owns the header once Add succeeds; until then it is still this method's to
  // delete.
  if (this->requestHeaders == nullptr || !this->requestHeaders->Add(header))
    delete header;
}

const wchar_t *CRtspRequest::GetUri() const
{
  return this->uri;
}

const wchar_t *CRtspRequest::GetVersion() const
{
  return (this->version == nullptr) ? L"1.0" : this->version;
}

const wchar_t *CRtspRequest::GetRequest()
{
  // The pointer from an earlier call ends here, so a caller must be done with the old text before
  // asking again.
  FreeAndClear(this->requestText);
  this->FormatRequest();
  return this->requestText;
}

CRtspRequestHeaderCollection *CRtspRequest::GetRequestHeaders() const
{
  return this->requestHeaders;
}

unsigned CRtspRequest::GetSequenceNumber() const
{
  if (this->requestHeaders == nullptr)
    return UINT_MAX;
  const CRtspSequenceRequestHeader *header = this->requestHeaders->FindAs<CRtspSequenceRequestHeader>(L"Cseq");
  return (header == nullptr) ? UINT_MAX : header->GetSequenceNumber();
}

const wchar_t *CRtspRequest::GetSessionId() const
{
  if (this->requestHeaders == nullptr)
    return nullptr;
  const CRtspSessionRequestHeader *header = this->requestHeaders->FindAs<CRtspSessionRequestHeader>(L"Session");
  return (header == nullptr) ? nullptr : header->GetSessionId();
}

unsigned CRtspRequest::GetTimeout() const
{
  return this->timeout;
}

bool CRtspRequest::SetUri(const wchar_t *uri)
{
  return ReplaceString(this->uri, uri);
}

bool CRtspRequest::SetVersion(const wchar_t *version)
{
  return ReplaceString(this->version, version);
}

void CRtspRequest::SetSequenceNumber(unsigned sequenceNumber)
{
  if (this->requestHeaders == nullptr)
    return;
  CRtspSequenceRequestHeader *header = this->requestHeaders->FindAs<CRtspSequenceRequestHeader>(L"Cseq");
  if (header != nullptr)
    header->SetSequenceNumber(sequenceNumber);
}

void CRtspRequest::SetTimeout(unsigned timeout)
{
  this->timeout = timeout;
}

bool CRtspRequest::SetSessionId(const wchar_t *sessionId)
{
  if (this->requestHeaders == nullptr)
    return false;
  const int index = this->requestHeaders->IndexOfKey(L"Session", &kMatchCase);
  if (index != -1)
  {
    if (sessionId == nullptr)
      return this->requestHeaders->RemoveAt(static_cast<unsigned>(index));
    CRtspSessionRequestHeader *header =
        dynamic_cast<CRtspSessionRequestHeader *>(this->requestHeaders->ItemAt(static_cast<unsigned>(index)));
    return header != nullptr && header->SetSessionId(sessionId);
  }
  if (sessionId == nullptr)
    return true;

  CRtspSessionRequestHeader *header = new (std::nothrow) CRtspSessionRequestHeader();
  if (header == nullptr)
    return false;
  // Add comes last so that a header without its identifier never enters the collection.
  if (!header->SetSessionId(sessionId) || !this->requestHeaders->Add(header))
  {
    delete header;
    return false;
  }
  return true;
}

CRtspRequest *CRtspRequest::Clone() const
{
  return FinishClone(this, this->CreateRequest());
}

bool CRtspRequest::FormatRequest()
{
  FreeAndClear(this->requestText);
  // Without a URI there is no request line worth sending.
  if (this->requestHeaders == nullptr || this->GetUri() == nullptr)
    return false;

  CWideString requestLine(
      AllocFormatted(L"%s %s RTSP/%s%s", this->GetMethod(), this->GetUri(), this->GetVersion(), L"\r\n"));
  // Starts as the empty line that ends the headers. With "Cseq" added before "Session" the loop
  // first makes Cseq line, empty line, and then Session line, Cseq line, empty line.
  CWideString headerBlock(DuplicateString(L"\r\n"));
  if (requestLine == nullptr || headerBlock == nullptr)
    return false;
  // Each line goes in front of the ones before it: the header added last is written first and the
  // first one ("Cseq") directly before the empty line.
  for (unsigned i = 0; i < this->requestHeaders->Count(); i++)
  {
    const wchar_t *line = this->requestHeaders->ItemAt(i)->GetRequestHeader();
    if (line == nullptr)
      return false;
    headerBlock.Reset(AllocFormatted(L"%s%s", line, headerBlock.Get()));
    if (headerBlock == nullptr)
      return false;
  }
  this->requestText = AllocFormatted(L"%s%s", requestLine.Get(), headerBlock.Get());
  return this->requestText != nullptr;
}

bool CRtspRequest::CloneInternal(CRtspRequest *target) const
{
  if (target == nullptr)
    return false;
  bool copied = ReplaceString(target->uri, this->uri);
  // The copy stands before "&& copied" so that it still runs after an earlier one failed. The
  // target must be another object, because ReplaceString frees the target's text before copying.
  copied = ReplaceString(target->version, this->version) && copied;
  copied = ReplaceString(target->requestText, this->requestText) && copied;
  target->timeout = this->timeout;
  if (target->requestHeaders == nullptr)
    return false;
  // AppendCopies adds to what is there, so the target has to start without headers, as one
  // constructed with addSequenceHeader false does; otherwise it would hold "Cseq" twice.
  return target->requestHeaders->AppendCopies(this->requestHeaders) && copied;
}

CRtspRequest *CRtspRequest::CreateRequest() const
{
  // GetMethod is pure, so no object of this class itself can be made; a class that supports Clone
  // overrides this.
  return nullptr;
}
