/*
 * Checks how a content type is chosen from a path's extension, from the leading bytes of the
 * content, and from both together. The extension lookup gives a type even for unknown or missing
 * extensions, with text/html as the fallback, while sniffing may give nothing. The combined lookup
 * prefers a recognised signature, except on .svg paths, where the extension wins.
 */
#include "TestAssets.h"
#include "core/ContentType.h"

#include <gtest/gtest.h>

using namespace vantress;

namespace {

TEST(ContentType, ExtensionTable)
{
    // Only the text after the last dot of the last path segment counts: "/a.tar.gz" is looked up
    // as gz, and the dot in "/dir.v2/file" belongs to a directory.
    const std::pair<const char*, const char*> cases[] = {
        { "/a.css", "text/css" },
        { "/a.less", "text/css" },
        { "/a.sass", "text/css" },
        { "/a.styl", "text/css" },
        { "/a.csv", "text/csv" },
        { "/a.html", "text/html" },
        { "/a.ico", "image/vnd.microsoft.icon" },
        { "/a.js", "text/javascript" },
        { "/a.mjs", "text/javascript" },
        { "/a.json", "application/json" },
        { "/a.jsonld", "application/ld+json" },
        { "/a.mp4", "video/mp4" },
        { "/a.rtf", "application/rtf" },
        { "/a.svg", "image/svg+xml" },
        { "/a.txt", "text/plain" },
        { "/a.bin", "application/octet-stream" },
        { "/a.png", "text/html" },
        { "/a.woff2", "text/html" },
        { "/app", "text/html" },
        { "", "text/html" },
        { "/a.tar.gz", "text/html" },
        { "/dir.v2/file", "text/html" },
        { "/a.", "text/html" },
    };
    for (const auto& [path, type] : cases)
        EXPECT_EQ(content_type_for_extension(path), type) << path;
}

TEST(ContentType, SniffsBinarySignatures)
{
    using namespace std::string_literals;
    // The s suffix keeps embedded NUL bytes; as a plain C string the icon case would be empty. The
    // mp4 literal is split because \x18 followed directly by f would be read as one longer hex
    // escape.
    const std::pair<std::string, const char*> cases[] = {
        { "wOF2rest"s, "application/font-woff" },
        { "wOFFrest"s, "application/font-woff" },
        { "\x00\x00\x01\x00\x01\x00"s, "image/vnd.microsoft.icon" },
        { "\x89PNG\r\n\x1A\nrest"s, "image/png" },
        { "\xFF\xD8\xFF\xE0"s, "image/jpeg" },
        { "GIF89a...."s, "image/gif" },
        { "RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp" },
        { "\x00\x00\x00\x18"
          "ftypmp42"s,
            "video/mp4" },
        { "%PDF-1.7"s, "application/pdf" },
        { fixtures::portable_executable_bytes(), "application/vnd.microsoft.portable-executable" },
    };
    for (const auto& [bytes, type] : cases) {
        const auto sniffed = sniff_content_type(bytes);
        // Must be an ASSERT: the next line dereferences the optional.
        ASSERT_TRUE(sniffed.has_value()) << type;
        EXPECT_EQ(*sniffed, type);
    }
}

TEST(ContentType, TextAndNearMissesAreNotSniffed)
{
    using namespace std::string_literals;
    for (const auto& bytes : { ""s, "<!doctype html>"s,
             "MZ is a text that is long enough to hold a PE offset field, but no header"s,
             "xxxxxxxxWEBP"s, "\x00\x00\x01"s, "wOF"s })
        EXPECT_FALSE(sniff_content_type(bytes).has_value()) << bytes;
}

TEST(ContentType, SignatureBeforeExtensionExceptForSvg)
{
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8);
    EXPECT_EQ(content_type_for("/picture.txt", png), "image/png");
    EXPECT_EQ(content_type_for("/picture.svg", png), "image/svg+xml");
    EXPECT_EQ(content_type_for("/page", "<!doctype html>"), "text/html");
    EXPECT_EQ(content_type_for("/font", "wOF2...."), "application/font-woff");
}

} // namespace
