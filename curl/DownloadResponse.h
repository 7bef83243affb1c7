#pragma once

// What a curl transfer produced: the received bytes, libcurl's result code and the protocol
// response code. A subclass replaces Clone to make its own class and extends CloneInternal with
// its own fields.

#include "common/LinearBuffer.h"

class CDownloadResponse
{
public:
  CDownloadResponse();
  CDownloadResponse(const CDownloadResponse &) = delete;
  CDownloadResponse &operator=(const CDownloadResponse &) = delete;

  // slot 0
  virtual ~CDownloadResponse();
  // slots 1 to 5
  virtual CLinearBuffer *GetReceivedData() const;
  virtual int GetResultCode() const;
  virtual unsigned GetResponseCode() const;
  virtual void SetResultCode(int code);
  virtual void SetResponseCode(unsigned code);
  // slot 6: a deep copy of the same class; null if it cannot be made.
  virtual CDownloadResponse *Clone() const;
  // slot 7: copies both codes and replaces the target's buffer with a copy of this one.
  virtual bool CloneInternal(CDownloadResponse *target) const;

  CLinearBuffer *receivedData;
  int resultCode = 0;
  unsigned responseCode = 0;
};
