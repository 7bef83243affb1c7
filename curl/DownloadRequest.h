#pragma once

// What a curl instance is asked to fetch. A subclass replaces Clone to make its own class and
// extends CloneInternal with its own fields.

class CDownloadRequest
{
public:
  CDownloadRequest() = default;
  CDownloadRequest(const CDownloadRequest &) = delete;
  CDownloadRequest &operator=(const CDownloadRequest &) = delete;

  // slot 0
  virtual ~CDownloadRequest();
  // slot 1
  virtual const wchar_t *GetUrl() const;
  // slot 2: stores a copy (null clears); false only when a value cannot be copied.
  virtual bool SetUrl(const wchar_t *value);
  // slot 3: a deep copy of the same class; null if it cannot be made.
  virtual CDownloadRequest *Clone() const;
  // slot 4: copies this object's fields into the target.
  virtual bool CloneInternal(CDownloadRequest *target) const;

  wchar_t *url = nullptr;
};
