/*
 * Wraps OpenSSL for random values, digests and comparison. Tokens, digit codes and UUIDs all draw
 * on random_bytes, whose exception on generator failure passes through to their callers. Mind the
 * digest formats: sha256_hex returns hex text, while hmac_sha256 returns raw bytes that must be
 * encoded before they go into text.
 */
#include "Crypto.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <stdexcept>

namespace vantress::sync {

std::string random_bytes(size_t count)
{
    std::string bytes(count, '\0');
    if (count > 0
        && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("the random number generator failed");
    return bytes;
}

namespace {
    // Draws characters from the alphabet by rejection sampling, so every character is equally
    // likely.
    std::string random_from(std::string_view alphabet, size_t length)
    {
        // The largest multiple of the alphabet size within 256. For ten digits it is 250: bytes
        // 250 to 255 are skipped, as they would make 0 to 5 likelier. For 64 characters it is 256
        // and no byte is skipped. The alphabet must hold 1 to 256 characters.
        const unsigned limit = 256 - (256 % alphabet.size());
        std::string out;
        out.reserve(length);
        while (out.size() < length) {
            // Draws twice the length needed, so that one round is usually enough despite skipped
            // bytes; otherwise the outer loop draws again.
            for (const unsigned char byte : random_bytes(length * 2)) {
                if (byte >= limit)
                    continue;
                out.push_back(alphabet[byte % alphabet.size()]);
                if (out.size() == length)
                    break;
            }
        }
        return out;
    }
}

std::string random_token(size_t length)
{
    return random_from("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", length);
}

std::string random_digits(size_t length)
{
    return random_from("0123456789", length);
}

std::string new_uuid()
{
    std::string bytes = random_bytes(16);
    // Sets the version and variant bits: the high half of byte 6 becomes 4, and byte 8 starts with
    // binary 10, so its first hex digit is 8, 9, a or b.
    bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
    static const char* HEX = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        const auto byte = static_cast<unsigned char>(bytes[i]);
        out.push_back(HEX[byte >> 4]);
        out.push_back(HEX[byte & 15]);
    }
    return out;
}

// Checks the layout only: upper-case digits and any version or variant pass.
bool is_uuid(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

std::string sha256_hex(std::string_view data)
{
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest {};
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
    static const char* HEX = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : digest) {
        out.push_back(HEX[byte >> 4]);
        out.push_back(HEX[byte & 15]);
    }
    return out;
}

std::string hmac_sha256(std::string_view key, std::string_view data)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
        reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data(), &length);
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

bool constant_time_equal(std::string_view left, std::string_view right)
{
    // CRYPTO_memcmp reads the same count from both sides, so lengths must match first. Timing can
    // therefore reveal a length difference, but not where the contents differ.
    if (left.size() != right.size())
        return false;
    return CRYPTO_memcmp(left.data(), right.data(), left.size()) == 0;
}

} // namespace vantress::sync
