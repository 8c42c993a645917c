#include "core/Bridge.h"
#include "core/RecordingOpener.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>
#include <vector>

using namespace vantress;

namespace {

const CallerIdentity MAIN { "main", true };

struct BridgeWithLog {
    std::vector<std::string> opened;
    std::string fail_with;
    HostBridge bridge { [this](const std::string& url) -> Result<Unit> {
        if (!fail_with.empty())
            return Result<Unit>::failure(fail_with);
        opened.push_back(url);
        return Result<Unit>::success({});
    } };
};

TEST(Permissions, OnlyTheMainWindowOnThePrivateOriginRunsGrantedCommands)
{
    struct Case {
        CallerIdentity caller;
        const char* command;
        Grant grant;
    };
    const Case cases[] = {
        { MAIN, "appVersion", Grant::Allowed },
        { MAIN, "openExternal", Grant::Allowed },
        { { "main", false }, "appVersion", Grant::Denied },
        { { "settings", true }, "appVersion", Grant::Denied },
        { { "", true }, "openExternal", Grant::Denied },
        { { "Main", true }, "appVersion", Grant::Denied },
        { MAIN, "setTitle", Grant::Denied },
        { MAIN, "close", Grant::Denied },
        { MAIN, "execute", Grant::Denied },
        { MAIN, "readFile", Grant::Denied },
        { MAIN, "noSuchCommand", Grant::Unknown },
        { MAIN, "", Grant::Unknown },
        { MAIN, "appversion", Grant::Unknown },
    };
    for (const auto& [caller, command, grant] : cases)
        EXPECT_EQ(permission_for(caller, command), grant) << caller.window_label << " " << command;
}

TEST(ExternalScope, AcceptsOnlyMailTelephoneAndWebUrls)
{
    const std::pair<const char*, bool> cases[] = {
        { "https://example.com/a?b#c", true },
        { "http://example.com", true },
        { "HTTPS://EXAMPLE.COM", true },
        { "mailto:someone@example.com", true },
        { "tel:+441234567", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "vantress://app/app", false },
        { "ftp://example.com", false },
        { "https:example.com", false },
        { " https://example.com", false },
        { "", false },
        { "data:text/html,hi", false },
    };
    for (const auto& [url, inside] : cases)
        EXPECT_EQ(url_in_external_scope(url), inside) << url;
}

TEST(HostBridge, AppVersionAnswersTheApplicationVersion)
{
    BridgeWithLog host;
    const auto result = host.bridge.invoke(MAIN, "appVersion", {});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), "\"0.3.11\"");
}

TEST(HostBridge, OpenExternalOpensUrlsInScopeAndRefusesTheRest)
{
    BridgeWithLog host;
    const auto opened
        = host.bridge.invoke(MAIN, "openExternal", { { "url", "https://example.com/x" } });
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.value(), "null");

    const auto refused
        = host.bridge.invoke(MAIN, "openExternal", { { "url", "file:///etc/passwd" } });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Not allowed to open url file:///etc/passwd");

    const auto missing = host.bridge.invoke(MAIN, "openExternal", {});
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("openExternal"), std::string::npos);

    EXPECT_EQ(host.opened, std::vector<std::string> { "https://example.com/x" });
}

TEST(HostBridge, RejectionsNameTheCommandAndRunNothing)
{
    BridgeWithLog host;
    const auto unknown = host.bridge.invoke(MAIN, "formatDisk", {});
    ASSERT_FALSE(unknown.ok());
    EXPECT_NE(unknown.error().find("formatDisk"), std::string::npos);

    const auto other_window = host.bridge.invoke(
        { "popup", true }, "openExternal", { { "url", "https://example.com" } });
    ASSERT_FALSE(other_window.ok());
    EXPECT_NE(other_window.error().find("openExternal"), std::string::npos);

    const auto foreign_page = host.bridge.invoke({ "main", false }, "appVersion", {});
    ASSERT_FALSE(foreign_page.ok());
    EXPECT_NE(foreign_page.error().find("appVersion"), std::string::npos);

    EXPECT_TRUE(host.opened.empty());
}

TEST(HostBridge, AFailingOpenerRejectsTheCall)
{
    BridgeWithLog host;
    host.fail_with = "no handler for mailto";
    const auto result = host.bridge.invoke(MAIN, "openExternal", { { "url", "mailto:a@b.c" } });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "no handler for mailto");
}

TEST(RecordingOpener, AppendsOneLinePerUrl)
{
    char path[] = "/tmp/vantress-opener-XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    const auto opener = make_recording_opener(path);
    ASSERT_TRUE(opener("https://a.example").ok());
    ASSERT_TRUE(opener("mailto:b@example.com").ok());
    std::ifstream log(path);
    std::stringstream contents;
    contents << log.rdbuf();
    EXPECT_EQ(contents.str(), "https://a.example\nmailto:b@example.com\n");
    std::remove(path);

    EXPECT_FALSE(make_recording_opener("/nonexistent-dir/log")("https://a.example").ok());
}

TEST(JsonQuote, EscapesQuotesBackslashesAndControls)
{
    EXPECT_EQ(json_quote("0.3.11"), "\"0.3.11\"");
    EXPECT_EQ(json_quote("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u0001\"");
}

} // namespace
