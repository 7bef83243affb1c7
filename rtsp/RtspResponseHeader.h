#pragma once

// The base of every response header: a received line split into name and value, plus the
// canonical name of the typed class that accepted it (none for a header the system does not
// know). The collection holds one header per received line, status line included.

#include "curl/HttpHeader.h"

class CRtspResponseHeader : public CHttpHeader
{
public:
  CRtspResponseHeader() = default;
  ~CRtspResponseHeader() override;

  using CHttpHeader::Parse;
  bool CloneInternal(CHttpHeader *target) const override;
  CHttpHeader *CreateHeader() const override;

  // slot 14: the canonical name of the accepting class, or null.
  virtual const wchar_t *GetResponseHeaderType() const;
  // slot 15: the type equals the name exactly; a header without type matches only null.
  virtual bool IsResponseHeaderType(const wchar_t *responseHeaderType) const;

protected:
  // The plain parse, then the name checked against the canonical one (ASCII case ignored: header
  // names are case-insensitive, and servers write "Cseq" or "cseq" as well as "CSeq").
  bool ParseNamed(const wchar_t *line, unsigned length, const wchar_t *canonicalName);
  // Marks the line as accepted by the typed class of the canonical name.
  bool SetResponseHeaderType(const wchar_t *canonicalName);
  // For the classes whose typed field is a decimal number: UINT_MAX (no number) refuses the line.
  bool ParseNumberValue(const wchar_t *line, unsigned length, const wchar_t *canonicalName, unsigned &field);
  // Replaces an owned text with a copy; false only when a present text cannot be copied.
  static bool ReplaceText(wchar_t *&field, const wchar_t *text);

  wchar_t *responseHeaderType = nullptr;
};

class CRtspResponseHeaderCollection : public CKeyedCollection<CRtspResponseHeader, const wchar_t *>
{
public:
  CRtspResponseHeaderCollection() = default;
  ~CRtspResponseHeaderCollection() override;

  // Received names are matched ignoring ASCII case, whatever the context asks.
  int CompareKeys(const wchar_t *key1, const wchar_t *key2, const void *context) const override;
  CRtspResponseHeader *CloneItem(CRtspResponseHeader *item) const override;
  const wchar_t *KeyOf(CRtspResponseHeader *item) const override;

  // slot 18: the first header whose type is the given one; null when none is.
  virtual CRtspResponseHeader *GetResponseHeader(const wchar_t *responseHeaderType) const;

  // The first header of the type as the expected class (null for none or another class).
  template <typename THeader> THeader *GetResponseHeaderAs(const wchar_t *responseHeaderType) const
  {
    return dynamic_cast<THeader *>(this->GetResponseHeader(responseHeaderType));
  }
};
