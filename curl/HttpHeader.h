#pragma once

// One header line (name, colon, value) held as two wide strings, and the keyed collection of such
// lines. Every RTSP request and response header derives from CHttpHeader and adds typed values.

#include "common/Collection.h"

class CHttpHeader
{
public:
  CHttpHeader() = default;
  CHttpHeader(const CHttpHeader &) = delete;
  CHttpHeader &operator=(const CHttpHeader &) = delete;

  // slot 0
  virtual ~CHttpHeader();

  // slot 1: the held name (not a copy).
  virtual const wchar_t *GetName() const;
  // slot 2: length of the name in characters; UINT_MAX when there is none.
  virtual unsigned GetNameLength() const;
  // slot 3: the held value (not a copy).
  virtual const wchar_t *GetValue();
  // slot 4: length of the value in characters; UINT_MAX when there is none.
  virtual unsigned GetValueLength();
  // slot 5: stores a copy (null clears); false only when a present name cannot be copied.
  virtual bool SetName(const wchar_t *name);
  // slot 6
  virtual bool SetValue(const wchar_t *value);
  // slot 7
  virtual void Clear();
  // slot 8: both name and value are present.
  virtual bool IsValid();
  // slot 9: a deep copy of the same class, or null.
  virtual CHttpHeader *Clone() const;
  // slot 10: splits the line at its first colon; the name is kept as it stands, the value is
  // trimmed. A line without colon is held with an empty name and the whole line as value. The
  // line is read up to its terminator; the length is for subclasses.
  virtual bool Parse(const wchar_t *line, unsigned length);
  // slot 11
  virtual bool Parse(const wchar_t *line);
  // slot 12: clears the target, then gives it copies of name and value.
  virtual bool CloneInternal(CHttpHeader *target) const;
  // slot 13: a new, empty header of the same class.
  virtual CHttpHeader *CreateHeader() const;

protected:
  wchar_t *name = nullptr;
  wchar_t *value = nullptr;
};

// Header names are compared ignoring ASCII case (and only ASCII case: a header name is a token
// of ASCII characters, so no locale may fold other characters into a match). Null sorts last.
int CompareHeaderNames(const wchar_t *name1, const wchar_t *name2);

class CHttpHeaderCollection : public CKeyedCollection<CHttpHeader, const wchar_t *>
{
public:
  CHttpHeaderCollection() = default;
  ~CHttpHeaderCollection() override;

  CHttpHeader *CloneItem(CHttpHeader *item) const override;
  const wchar_t *KeyOf(CHttpHeader *item) const override;

  // slot 18: parses the line into a new header and appends it.
  virtual bool AddHeaderLine(const wchar_t *line);
  // slot 19: appends a new header with copies of the name and the value.
  virtual bool AddHeader(const wchar_t *name, const wchar_t *value);
};
