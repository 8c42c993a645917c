#include "core/SecurityHeaders.h"

#include <gtest/gtest.h>

using namespace vantress;

namespace {

TEST(SecurityHeaders, ThePolicyLetsThePagesReachOnlyTheirOriginAndTheSyncService)
{
    const auto with_sync = content_security_policy("https://project.example.co/rest/v1?x=1");
    EXPECT_NE(
        with_sync.find("connect-src 'self' https://project.example.co wss://project.example.co;"),
        std::string::npos)
        << with_sync;
    const auto local_sync = content_security_policy("http://127.0.0.1:54321");
    EXPECT_NE(local_sync.find("connect-src 'self' http://127.0.0.1:54321 ws://127.0.0.1:54321;"),
        std::string::npos)
        << local_sync;
    for (const auto& policy : { with_sync, local_sync, content_security_policy("") }) {
        for (const char* directive : { "script-src 'self';", "style-src 'self';",
                 "font-src 'self';", "img-src 'self';", "frame-src 'none';", "object-src 'none';",
                 "base-uri 'none';", "frame-ancestors 'none'" })
            EXPECT_NE(policy.find(directive), std::string::npos) << directive;
    }
    EXPECT_NE(content_security_policy("").find("connect-src 'self';"), std::string::npos);
}

TEST(SecurityHeaders, OnlyAPlainWebOriginEntersThePolicy)
{
    const std::pair<const char*, const char*> cases[] = {
        { "https://a.example/path", "https://a.example" },
        { "HTTP://A.example:8080", "http://A.example:8080" },
        { "ftp://a.example", "" },
        { "https://user:secret@a.example", "" },
        { "https://a.example; script-src *", "" },
        { "https://", "" },
        { "", "" },
    };
    for (const auto& [url, origin] : cases)
        EXPECT_EQ(url_origin(url), origin) << url;
}

} // namespace
