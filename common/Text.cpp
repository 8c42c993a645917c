/*
 * Folds and compares ASCII case byte by byte, without consulting the locale, so results are the
 * same under every locale setting.
 */
#include "Text.h"

#include <algorithm>

namespace vantress {

namespace {
    char lower_byte(char character)
    {
        return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                    : character;
    }
}

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower_byte);
    return out;
}

bool equals_ignoring_case(std::string_view left, std::string_view right)
{
    // With both ends given, std::equal also returns false for texts of different lengths instead
    // of reading past the shorter one.
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
        [](char a, char b) { return lower_byte(a) == lower_byte(b); });
}

} // namespace vantress
