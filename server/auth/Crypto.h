#pragma once

#include "common/Base64Url.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantress::sync {

// Bytes from the operating system's CSPRNG (OpenSSL's RAND_bytes).
std::string random_bytes(size_t count);
// Letters, digits, "-" and "_", drawn without bias.
std::string random_token(size_t length);
// Decimal digits, drawn without bias.
std::string random_digits(size_t length);
// A random (version 4) UUID in its lower-case text form.
std::string new_uuid();
bool is_uuid(std::string_view text);

std::string sha256_hex(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view data);
bool constant_time_equal(std::string_view left, std::string_view right);

} // namespace vantress::sync
