/*
 * Turns percent-encoded text into valid UTF-8 without ever rejecting it. percent_decode_lossy
 * first collects raw bytes and then passes them all to utf8_lossy, because one character may be
 * spread over several escapes, as in "%C3%A9".
 */
#include "PercentDecode.h"

#include <cstdint>

namespace vantress {

namespace {

    constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

    int hex_value(char digit)
    {
        if (digit >= '0' && digit <= '9')
            return digit - '0';
        if (digit >= 'a' && digit <= 'f')
            return digit - 'a' + 10;
        if (digit >= 'A' && digit <= 'F')
            return digit - 'A' + 10;
        return -1;
    }

    bool is_continuation(uint8_t byte)
    {
        return (byte & 0xC0) == 0x80;
    }

} // namespace

// Copies well-formed sequences and puts one U+FFFD in place of each broken one.
std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    size_t index = 0;
    while (index < bytes.size()) {
        const auto lead = static_cast<uint8_t>(bytes[index]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++index;
            continue;
        }
        size_t length = 0;
        // The allowed range of the second byte depends on the lead byte (no overlongs, no
        // surrogates, nothing above U+10FFFF); later bytes are plain continuation bytes.
        uint8_t second_low = 0x80;
        uint8_t second_high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                second_low = 0xA0;
            if (lead == 0xED)
                second_high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                second_low = 0x90;
            if (lead == 0xF4)
                second_high = 0x8F;
        } else {
            // A stray continuation byte, C0, C1 or anything above F4 cannot start a character, so
            // it is replaced alone.
            out += REPLACEMENT;
            ++index;
            continue;
        }
        // Counts the bytes that fit, starting with the lead. In E2 82 41 two fit, so they become
        // one U+FFFD and the 41 is read afresh as "A".
        size_t valid = 1;
        while (valid < length && index + valid < bytes.size()) {
            const auto byte = static_cast<uint8_t>(bytes[index + valid]);
            const bool fits
                = valid == 1 ? (byte >= second_low && byte <= second_high) : is_continuation(byte);
            if (!fits)
                break;
            ++valid;
        }
        if (valid == length)
            out.append(bytes.substr(index, length));
        else
            out += REPLACEMENT;
        // At least 1, so the loop always advances, and the byte that did not fit is not swallowed.
        index += valid;
    }
    return out;
}

// Makes a single pass: "%2541" becomes "%41" and is not decoded again. A "+" stays a plus.
std::string percent_decode_lossy(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t index = 0; index < text.size(); ++index) {
        // An escape needs two more characters, so a trailing "%4" is kept literally.
        if (text[index] == '%' && index + 2 < text.size()) {
            const int high = hex_value(text[index + 1]);
            const int low = hex_value(text[index + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                // Skips the two digits; the loop's own increment steps over the "%".
                index += 2;
                continue;
            }
        }
        bytes.push_back(text[index]);
    }
    return utf8_lossy(bytes);
}

} // namespace vantress
