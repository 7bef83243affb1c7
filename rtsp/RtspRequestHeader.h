#pragma once

// The base of every request header: a fixed name answered by the class, a value computed from
// typed fields, and the formatted line that goes on the wire. The collection keeps the headers in
// the order they were added, which is the reverse of their order on the wire.

#include "curl/HttpHeader.h"

class CRtspRequestHeader : public CHttpHeader
{
public:
  CRtspRequestHeader() = default;
  ~CRtspRequestHeader() override;

  const wchar_t *GetName() const override = 0;
  // A request header's name and value come from its class and typed fields, never from text.
  bool SetName(const wchar_t *name) override;
  bool SetValue(const wchar_t *value) override;
  CHttpHeader *CreateHeader() const override = 0;

  // slot 14: "name: value" CR LF, rebuilt on every call; null if formatting fails.
  virtual const wchar_t *GetRequestHeader();

protected:
  // The CHttpHeader value setter, for the classes that keep their value as text.
  bool SetHeldValue(const wchar_t *value) { return this->CHttpHeader::SetValue(value); }
  // Replaces the held value with a formatted text the class owns (null for none).
  void TakeHeldValue(wchar_t *formatted);

  wchar_t *requestHeader = nullptr;
};

class CRtspRequestHeaderCollection : public CKeyedCollection<CRtspRequestHeader, const wchar_t *>
{
public:
  CRtspRequestHeaderCollection() = default;
  ~CRtspRequestHeaderCollection() override;

  CRtspRequestHeader *CloneItem(CRtspRequestHeader *item) const override;
  const wchar_t *KeyOf(CRtspRequestHeader *item) const override;

  // Finds a header by its exact name and answers it as the expected class (null for none or for
  // another class).
  template <typename THeader> THeader *FindAs(const wchar_t *name) const
  {
    return dynamic_cast<THeader *>(this->Find(name, &kMatchCase));
  }
};
