#pragma once

#include "common/Base64Url.h"

#include <string>

namespace vantress::oidc {

// A fresh random value of `byte_count` bytes from the CSPRNG, base64url-encoded.
std::string random_token(size_t byte_count);

} // namespace vantress::oidc
