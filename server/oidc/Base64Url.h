#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantress::oidc {

// URL-safe base64 without padding, as JSON Web Tokens and key sets use it.
std::string base64url_encode(std::string_view bytes);

// Refuses padding, characters outside the URL-safe alphabet and impossible lengths.
std::optional<std::string> base64url_decode(std::string_view text);

// A fresh random value of `byte_count` bytes from the CSPRNG, base64url-encoded.
std::string random_token(size_t byte_count);

} // namespace vantress::oidc
