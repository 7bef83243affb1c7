/*
 * Creates and frees the packet's byte buffer, which stays null when its allocation fails, so
 * GetBuffer can return null.
 */
#include "common/MediaPacket.h"

#include <new>

CMediaPacket::CMediaPacket()
{
  this->buffer = new (std::nothrow) CLinearBuffer();
  this->startPosition = 0;
  this->endPosition = 0;
  this->hostValue = -1;
}

CMediaPacket::~CMediaPacket()
{
  if (this->buffer != nullptr)
    this->buffer->Release();
  delete this->buffer;
  this->buffer = nullptr;
}
