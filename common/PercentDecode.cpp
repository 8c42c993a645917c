/*
 * Converts between percent-escaped text and raw bytes, and checks or repairs UTF-8. Decoding works
 * on bytes alone and may yield ill-formed text. The repairing and the checking function both walk
 * their input with next_sequence(), so they agree on what is well formed.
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

    // The UTF-8 sequence at `index`: its length in bytes and whether it is well formed; an
    // ill-formed one is as long as its maximal ill-formed subpart (at least one byte).
    struct Sequence {
        size_t length;
        bool valid;
    };

    // `index` must lie inside `bytes`. The length returned is at least 1, which is what lets the
    // callers' loops move on and end.
    Sequence next_sequence(std::string_view bytes, size_t index)
    {
        const auto lead = static_cast<uint8_t>(bytes[index]);
        if (lead < 0x80)
            return { 1, true };
        size_t length = 0;
        // The allowed range of the second byte depends on the lead byte (no overlongs, no
        // surrogates, nothing above U+10FFFF); later bytes are plain continuation bytes.
        uint8_t second_low = 0x80;
        uint8_t second_high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // E0 80 80 would be an overlong form and ED A0 80 a surrogate, so these two leads
            // narrow the second byte's range from below and from above.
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
            // 80 to BF are continuation bytes, C0 and C1 could only start overlong forms, and F5
            // and up would pass U+10FFFF.
            return { 1, false };
        }
        size_t valid = 1;
        while (valid < length && index + valid < bytes.size()) {
            const auto byte = static_cast<uint8_t>(bytes[index + valid]);
            const bool fits
                = valid == 1 ? (byte >= second_low && byte <= second_high) : (byte & 0xC0) == 0x80;
            if (!fits)
                break;
            ++valid;
        }
        // A sequence cut short reports only the bytes that fitted: for E2 82 41 that is length 2
        // and invalid, so the 41 is read next as a letter of its own.
        return { valid, valid == length };
    }

} // namespace

std::string percent_decode(std::string_view text, PlusSign plus)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        // The bound needs two characters after the "%": "%41" at the end of the text decodes,
        // while "%4" is copied as it stands.
        if (character == '%' && index + 2 < text.size()) {
            const int high = hex_value(text[index + 1]);
            const int low = hex_value(text[index + 2]);
            if (high >= 0 && low >= 0) {
                // A decoded byte is not looked at again: "%2541" becomes "%41", and "%2B" stays a
                // plus even under PlusSign::Space.
                bytes.push_back(static_cast<char>(high * 16 + low));
                index += 2;
                continue;
            }
        }
        bytes.push_back(plus == PlusSign::Space && character == '+' ? ' ' : character);
    }
    return bytes;
}

std::string percent_decode_lossy(std::string_view text)
{
    // Unescaping has to come first, because one character may be spread over several escapes, as
    // in "%C3%A9".
    return utf8_lossy(percent_decode(text));
}

std::string percent_encode(std::string_view text)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char character : text) {
        // Being unsigned keeps `byte >> 4` within 0 to 15, a valid index into HEX; a negative char
        // would not.
        const auto byte = static_cast<uint8_t>(character);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
            || (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.'
            || byte == '~') {
            out.push_back(character);
        } else {
            out.push_back('%');
            out.push_back(HEX[byte >> 4]);
            out.push_back(HEX[byte & 15]);
        }
    }
    return out;
}

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (size_t index = 0; index < bytes.size();) {
        const Sequence sequence = next_sequence(bytes, index);
        if (sequence.valid)
            out.append(bytes.substr(index, sequence.length));
        else
            out += REPLACEMENT;
        index += sequence.length;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes)
{
    for (size_t index = 0; index < bytes.size();) {
        const Sequence sequence = next_sequence(bytes, index);
        if (!sequence.valid)
            return false;
        index += sequence.length;
    }
    return true;
}

} // namespace vantress
