#pragma once

#include <string>
#include <string_view>

namespace vantress {

// ASCII letters in lower case; every other byte, UTF-8 included, stays as it is. For the
// case-insensitive parts of protocols (header names, schemes, host names, e-mail addresses).
std::string lower(std::string_view text);

bool equals_ignoring_case(std::string_view left, std::string_view right);

} // namespace vantress
