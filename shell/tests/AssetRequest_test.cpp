/*
 * Checks how a request path becomes an answer from the asset table: cleaning the path, choosing
 * the key, the content type, decompression and the error statuses. The parameterised cases run
 * against one shared sample site. Later tests build small tables of their own for what that site
 * does not offer, such as a missing landing page, unrecorded sizes and damaged entries.
 */
#include "AssetPack.h"
#include "TestAssets.h"
#include "core/AssetRequest.h"

#include <gtest/gtest.h>

using namespace vantress;

namespace {

// `key` is the table entry expected to answer, which differs from the request when a suffix is
// added or the landing page steps in.
struct RequestCase {
    const char* request;
    const char* key;
    const char* content_type;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; without it
// the struct would be printed as raw bytes.
void PrintTo(const RequestCase& value, std::ostream* out)
{
    *out << '"' << value.request << '"';
}

class AssetRequestTable : public ::testing::TestWithParam<RequestCase> { };

// The status is 200 for the fallback cases too, so only the key shows that the landing page
// answered.
TEST_P(AssetRequestTable, ResolvesKeyAndContentType)
{
    const auto& expected = GetParam();
    const auto response = serve_asset(fixtures::sample_site().table(), expected.request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.key, expected.key);
    EXPECT_EQ(response.content_type, expected.content_type);
}

// The type follows the requested path, not the entry that answers: "/missing/deep/path.js" gets
// the landing page as text/javascript. Escapes are decoded once, so "/%2561pp" becomes "/%61pp",
// matches nothing and falls back. "/docs" finds its own index page, and the invalid byte in
// "/%FF.txt" turns into U+FFFD.
INSTANTIATE_TEST_SUITE_P(Paths, AssetRequestTable,
    ::testing::Values(RequestCase { "/app", "/app.html", "text/html" },
        RequestCase { "/app/", "/app.html", "text/html" },
        RequestCase { "/%61pp", "/app.html", "text/html" },
        RequestCase { "/app.html", "/app.html", "text/html" },
        RequestCase { "/app?from=mail", "/app.html", "text/html" },
        RequestCase { "/app#today", "/app.html", "text/html" },
        RequestCase { "/app?next=/x/", "/app.html", "text/html" },
        RequestCase { "/privacy", "/privacy.html", "text/html" },
        RequestCase { "/", "/index.html", "text/html" },
        RequestCase { "", "/index.html", "text/html" },
        RequestCase { "/no-such-page", "/index.html", "text/html" },
        // The not-found page is never chosen by the resolver.
        RequestCase { "/404", "/404.html", "text/html" },
        RequestCase { "/missing/deep/path.js", "/index.html", "text/javascript" },
        RequestCase { "/app//", "/index.html", "text/html" },
        RequestCase { "/%2561pp", "/index.html", "text/html" },
        RequestCase { "/docs", "/docs/index.html", "text/html" },
        RequestCase { "/docs/", "/docs/index.html", "text/html" },
        RequestCase { "/caf%C3%A9", "/caf\xC3\xA9.html", "text/html" },
        RequestCase { "/%FF.txt", "/\xEF\xBF\xBD.txt", "text/plain" },
        RequestCase { "/app.txt", "/app.txt", "text/plain" },
        RequestCase { "/data.json", "/data.json", "application/json" },
        RequestCase { "/static/app.js", "/static/app.js", "text/javascript" },
        RequestCase { "/static/style.css", "/static/style.css", "text/css" },
        RequestCase { "/icon.svg?87cbeec9771f6629", "/icon.svg", "image/svg+xml" },
        RequestCase { "/trick.svg", "/trick.svg", "image/svg+xml" },
        RequestCase { "/image.png", "/image.png", "image/png" },
        RequestCase { "/favicon.ico", "/favicon.ico", "image/vnd.microsoft.icon" },
        RequestCase { "/static/inter.woff2", "/static/inter.woff2", "application/font-woff" },
        RequestCase { "/notes.txt", "/notes.txt", "text/plain" },
        RequestCase { "/downloads/Vantress_0.3.10_x64-setup.exe",
            "/downloads/Vantress_0.3.10_x64-setup.exe",
            "application/vnd.microsoft.portable-executable" },
        // The current release's installer is not in the table: the landing page answers, and the
        // request path's unknown extension gives text/html.
        RequestCase { "/downloads/Vantress_0.3.11_x64-setup.exe", "/index.html", "text/html" }));

TEST(AssetRequest, ServesTheDecompressedBytes)
{
    const auto response = serve_asset(fixtures::sample_site().table(), "/app");
    EXPECT_EQ(response.body, "<!doctype html><title>Planner</title>");
    // A binary asset has to come back byte for byte as well, not only text.
    const auto installer
        = serve_asset(fixtures::sample_site().table(), "/downloads/Vantress_0.3.10_x64-setup.exe");
    EXPECT_EQ(installer.body, fixtures::portable_executable_bytes());
}

TEST(AssetRequest, NormalizesThePathBeforeLookup)
{
    EXPECT_EQ(normalize_request_path("/icon.svg?87cbeec9771f6629"), "/icon.svg");
    // The path ends at whichever of '#' and '?' comes first.
    EXPECT_EQ(normalize_request_path("/a#b?c"), "/a");
    EXPECT_EQ(normalize_request_path("/a%20b/"), "/a b");
    // The root's only slash counts as a trailing one and is dropped, so the normalized root is
    // empty.
    EXPECT_EQ(normalize_request_path("/"), "");
    // E2 82 is the start of a three-byte UTF-8 sequence that never ends; the two bytes together
    // give one replacement character.
    EXPECT_EQ(normalize_request_path("/%E2%82"), "/\xEF\xBF\xBD");
}

TEST(AssetRequest, AnswersFiveHundredWhenEvenTheLandingPageIsMissing)
{
    // With only "/app.html" in the table, the last fallback, "/index.html", finds nothing either.
    const fixtures::TestTable without_landing(
        std::vector<std::pair<std::string, std::string>> { { "/app.html", "planner" } });
    const auto response = serve_asset(without_landing.table(), "/nothing%20here?q=1");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.content_type, "text/plain");
    // The message quotes the normalized path: "%20" is decoded and "?q=1" is gone.
    EXPECT_EQ(response.body, "asset not found: /nothing here");
    EXPECT_TRUE(response.key.empty());
}

TEST(AssetRequest, DecodesWithAndWithoutARecordedSize)
{
    // One repeated letter compresses to very little, so when the size is not recorded the decoder
    // has to produce far more output than its input suggests.
    const std::string big(300'000, 'x');
    for (const auto record : { fixtures::SizeRecord::Recorded, fixtures::SizeRecord::Unknown }) {
        const fixtures::TestTable table(
            std::vector<std::pair<std::string, std::string>> {
                { "/index.html", big }, { "/empty.txt", "" } },
            record);
        EXPECT_EQ(serve_asset(table.table(), "/").body, big);
        // An empty asset is still a found entry: it answers 200 with no body, neither an error nor
        // the landing page.
        const auto empty = serve_asset(table.table(), "/empty.txt");
        EXPECT_EQ(empty.status, 200);
        EXPECT_EQ(empty.body, "");
    }
}

TEST(AssetRequest, ReportsCorruptTableEntriesInsteadOfServingGarbage)
{
    const std::string valid = tools::brotli_compress("<!doctype html>");
    // Each entry is damaged in its own way. The first is not brotli at all. The real content is 15
    // bytes, so recorded sizes of 10 and 100 are too small and too large. The last has the right
    // size but lacks the final 2 bytes of its stream.
    const Asset broken[] = {
        { "/index.html", "\xFF\xFF\xFF\xFF not brotli", 0 },
        { "/short.html", valid, 10 },
        { "/long.html", valid, 100 },
        { "/truncated.html", std::string_view(valid).substr(0, valid.size() - 2), 15 },
    };
    const AssetTable table(broken);
    // "/" resolves to "/index.html", so this also covers a damaged landing page.
    for (const char* path : { "/", "/short.html", "/long.html", "/truncated.html" }) {
        const auto response = serve_asset(table, path);
        EXPECT_EQ(response.status, 500) << path;
        EXPECT_EQ(response.content_type, "text/plain") << path;
    }
}

// The table itself does no cleaning up: a cut-off key, a missing leading slash or another letter
// case finds nothing. Any leniency towards request paths comes from serve_asset.
TEST(AssetTable, FindsOnlyExactKeys)
{
    const auto& table = fixtures::sample_site().table();
    EXPECT_NE(table.find("/app.html"), nullptr);
    EXPECT_EQ(table.find("/app.htm"), nullptr);
    EXPECT_EQ(table.find("app.html"), nullptr);
    EXPECT_EQ(table.find("/APP.html"), nullptr);
}

} // namespace
