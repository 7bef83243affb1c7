#pragma once

// A property attribute: an a= line without value, such as 'a=recvonly'.

#include "sdp/Attribute.h"

class CBinaryAttribute : public CAttribute
{
public:
  unsigned Parse(const wchar_t *text, unsigned length) override;
};
