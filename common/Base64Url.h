#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantress {

// URL-safe base64 without padding, as JSON Web Tokens and key sets use it.
std::string base64url_encode(std::string_view bytes);

// Refuses padding, characters outside the URL-safe alphabet, impossible lengths and non-zero
// left-over bits, so that every text has one decoding.
std::optional<std::string> base64url_decode(std::string_view text);

} // namespace vantress
