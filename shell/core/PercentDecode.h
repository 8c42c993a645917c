#pragma once

#include <string>
#include <string_view>

namespace vantress {

// Decodes %XX escapes into bytes (a "%" not followed by two hex digits stays as it is), then reads
// the bytes as UTF-8: every maximal ill-formed sequence becomes U+FFFD instead of failing.
std::string percent_decode_lossy(std::string_view text);

// Replaces ill-formed UTF-8 in `bytes` by U+FFFD, one per maximal ill-formed subpart.
std::string utf8_lossy(std::string_view bytes);

} // namespace vantress
