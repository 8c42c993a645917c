#pragma once

#include <string>
#include <string_view>

namespace vantress {

// What "+" means in the text being decoded: itself (paths) or a space (query strings and forms,
// as URLSearchParams reads them).
enum class PlusSign { Literal, Space };

// Decodes %XX escapes into bytes; a "%" not followed by two hex digits stays as it is. The result
// may be any bytes: check it (is_valid_utf8) or make it text (utf8_lossy) before showing it.
std::string percent_decode(std::string_view text, PlusSign plus = PlusSign::Literal);

// percent_decode, then every maximal ill-formed UTF-8 sequence replaced by U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// Escapes every byte but the unreserved ones (letters, digits, "-", "_", ".", "~").
std::string percent_encode(std::string_view text);

// Replaces ill-formed UTF-8 in `bytes` by U+FFFD, one per maximal ill-formed subpart.
std::string utf8_lossy(std::string_view bytes);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

} // namespace vantress
