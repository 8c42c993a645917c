/*
 * Chooses the Content-Type for an asset from its leading bytes and its request path.
 * content_type_for tries the signatures first and falls back to the extension, which ends in
 * "text/html" when nothing matches. The returned views point to string literals, so they stay
 * valid for the whole run.
 */
#include "ContentType.h"

#include "common/Text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>

namespace vantress {

namespace {

    // The size test comes first because substr throws when the offset lies beyond the end.
    bool starts_with_bytes(std::string_view bytes, std::string_view signature, size_t offset = 0)
    {
        return bytes.size() >= offset + signature.size()
            && bytes.substr(offset, signature.size()) == signature;
    }

    // A Windows executable: "MZ", then the offset of the "PE\0\0" header at 0x3C. Checking the PE
    // header keeps a text file that merely starts with "MZ" from being served as a program.
    bool is_portable_executable(std::string_view bytes)
    {
        // 0x40 bytes are the least that hold the four-byte offset field at 0x3C.
        if (!starts_with_bytes(bytes, "MZ") || bytes.size() < 0x40)
            return false;
        uint32_t offset = 0;
        // The field is little-endian, so it is read from its last byte down: 80 00 00 00 gives
        // 0x80. The value comes from the file and may point anywhere; starts_with_bytes checks it
        // against the size.
        for (int index = 3; index >= 0; --index)
            offset = (offset << 8) | static_cast<uint8_t>(bytes[0x3C + index]);
        return starts_with_bytes(bytes, std::string_view("PE\0\0", 4), offset);
    }

    struct Signature {
        std::string_view magic;
        size_t offset;
        std::string_view type;
    };

    using namespace std::string_view_literals;

    // The first match wins. The sv suffix keeps the NUL bytes inside a signature, where a plain
    // literal would end at the first one. "\x00" and "asm" are separate literals because the "a"
    // would otherwise be read as part of the hex escape; the same goes for the "E" after "\x7F".
    constexpr std::array SIGNATURES {
        Signature { "\x89PNG\r\n\x1A\n"sv, 0, "image/png" },
        Signature { "\xFF\xD8\xFF"sv, 0, "image/jpeg" },
        Signature { "GIF87a"sv, 0, "image/gif" },
        Signature { "GIF89a"sv, 0, "image/gif" },
        Signature { "WEBP"sv, 8, "image/webp" },
        Signature { "\x00\x00\x01\x00"sv, 0, "image/vnd.microsoft.icon" },
        Signature { "wOFF"sv, 0, "application/font-woff" },
        Signature { "wOF2"sv, 0, "application/font-woff" },
        Signature { "\x00\x01\x00\x00\x00"sv, 0, "application/font-sfnt" },
        Signature { "OTTO"sv, 0, "application/font-sfnt" },
        Signature { "%PDF"sv, 0, "application/pdf" },
        Signature { "PK\x03\x04"sv, 0, "application/zip" },
        Signature { "\x1F\x8B\x08"sv, 0, "application/gzip" },
        Signature { "ftyp"sv, 4, "video/mp4" },
        Signature { "\x00"
                    "asm"sv,
            0, "application/wasm" },
        Signature { "\x7F"
                    "ELF"sv,
            0, "application/x-executable" },
    };

    struct Extension {
        std::string_view name;
        std::string_view type;
    };

    // Names are in lower case and have no dot, since the lookup lowers the extension before
    // comparing.
    constexpr std::array EXTENSIONS {
        Extension { "css", "text/css" },
        Extension { "less", "text/css" },
        Extension { "sass", "text/css" },
        Extension { "styl", "text/css" },
        Extension { "csv", "text/csv" },
        Extension { "html", "text/html" },
        Extension { "ico", "image/vnd.microsoft.icon" },
        Extension { "js", "text/javascript" },
        Extension { "mjs", "text/javascript" },
        Extension { "json", "application/json" },
        Extension { "jsonld", "application/ld+json" },
        Extension { "mp4", "video/mp4" },
        Extension { "rtf", "application/rtf" },
        Extension { "svg", "image/svg+xml" },
        Extension { "txt", "text/plain" },
        Extension { "bin", "application/octet-stream" },
    };

} // namespace

std::optional<std::string_view> sniff_content_type(std::string_view bytes)
{
    if (is_portable_executable(bytes))
        return "application/vnd.microsoft.portable-executable";
    for (const auto& signature : SIGNATURES) {
        if (starts_with_bytes(bytes, signature.magic, signature.offset)) {
            // "RIFF" must lead a WebP file, not just "WEBP" at offset 8.
            if (signature.type == "image/webp" && !starts_with_bytes(bytes, "RIFF"))
                continue;
            return signature.type;
        }
    }
    return std::nullopt;
}

std::string_view content_type_for_extension(std::string_view path)
{
    // The search covers the whole path, so "/v1.2/page" yields "2/page", which matches nothing and
    // becomes "text/html".
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return "text/html";
    const std::string extension = lower(path.substr(dot + 1));
    for (const auto& entry : EXTENSIONS) {
        if (entry.name == extension)
            return entry.type;
    }
    return "text/html";
}

std::string_view content_type_for(std::string_view request_path, std::string_view bytes)
{
    // SVG paths skip the signatures. For other paths the bytes win: PNG data requested as "a.js"
    // is served as "image/png".
    if (!request_path.ends_with(".svg")) {
        if (auto sniffed = sniff_content_type(bytes))
            return *sniffed;
    }
    return content_type_for_extension(request_path);
}

} // namespace vantress
