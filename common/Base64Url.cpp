/*
 * Turns bytes into URL-safe base64 text and back, working through the bits directly. Both
 * directions use the same order of symbols: the encoder indexes ALPHABET, while the decoder gets
 * the same positions from sextet(), so the two must change together.
 */
#include "Base64Url.h"

namespace vantress {

namespace {

    constexpr std::string_view ALPHABET
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

    int sextet(char character)
    {
        if (character >= 'A' && character <= 'Z')
            return character - 'A';
        if (character >= 'a' && character <= 'z')
            return character - 'a' + 26;
        if (character >= '0' && character <= '9')
            return character - '0' + 52;
        if (character == '-')
            return 62;
        if (character == '_')
            return 63;
        return -1;
    }

} // namespace

std::string base64url_encode(std::string_view bytes)
{
    std::string text;
    // This is the exact output length without padding: 1 byte gives 2 characters, 2 give 3 and 3
    // give 4.
    text.reserve((bytes.size() * 4 + 2) / 3);
    size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        // The casts matter where char is signed: a byte such as 0xFF would otherwise widen to a
        // negative number and overwrite its neighbours' bits.
        const unsigned value = static_cast<unsigned char>(bytes[index]) << 16
            | static_cast<unsigned char>(bytes[index + 1]) << 8
            | static_cast<unsigned char>(bytes[index + 2]);
        text += ALPHABET[value >> 18 & 63];
        text += ALPHABET[value >> 12 & 63];
        text += ALPHABET[value >> 6 & 63];
        text += ALPHABET[value & 63];
    }
    const size_t rest = bytes.size() - index;
    if (rest > 0) {
        unsigned value = static_cast<unsigned char>(bytes[index]) << 16;
        if (rest == 2)
            value |= static_cast<unsigned char>(bytes[index + 1]) << 8;
        text += ALPHABET[value >> 18 & 63];
        text += ALPHABET[value >> 12 & 63];
        if (rest == 2)
            text += ALPHABET[value >> 6 & 63];
    }
    return text;
}

std::optional<std::string> base64url_decode(std::string_view text)
{
    // One character left over after the groups of four carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    for (const char character : text) {
        const int value = sextet(character);
        if (value < 0)
            return std::nullopt;
        buffer = (buffer << 6 | static_cast<unsigned>(value)) & 0xffffff;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>(buffer >> bits & 0xff);
        }
    }
    // "QQ" decodes to "A" with four zero bits left; "QR" differs only in those bits and is
    // refused.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0)
        return std::nullopt;
    return bytes;
}

} // namespace vantress
