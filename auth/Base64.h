#pragma once

// Base64 with padding (the standard alphabet), as the Basic scheme sends "user:password".

#include <string>

std::string EncodeBase64(const std::string &bytes);
