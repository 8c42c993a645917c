/*
 * Checks the bridge through which a page asks the host to act: who may run which command, which
 * arguments are accepted and what comes back. The permission and URL rules are first tested as
 * plain functions, then again through HostBridge::invoke. There, fake openers and notifiers record
 * each call they accept, so a refusal shows both in the error and in a record that did not grow.
 * The last tests cover the recording opener and JSON quoting, which need no bridge.
 */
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

// The fields are the window label, whether the page is on the private origin and whether the call
// comes from the main frame. This caller meets all three conditions.
const CallerIdentity MAIN { "main", true, true };

// A bridge with an opener but no notifier. The callback captures `this`, so an instance must stay
// where it was created and not be copied or moved.
struct BridgeWithLog {
    std::vector<std::string> opened;
    // While this is empty the opener succeeds; any other text becomes its error, and the URL is
    // not recorded.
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
        std::string_view command;
        Grant grant;
    };
    // Denied means the command is known but this caller may not run it, Unknown that there is no
    // such name. "setTitle" is denied even to MAIN, while "appversion" is unknown because letter
    // case counts. Each refused caller differs from MAIN in a single field. The explicit lengths
    // keep the NUL in the view; without them "appVersion\0x" would end early and match the granted
    // name.
    const Case cases[] = {
        { MAIN, "appVersion", Grant::Allowed },
        { MAIN, "openExternal", Grant::Allowed },
        { MAIN, "notify", Grant::Allowed },
        { { "main", false, true }, "notify", Grant::Denied },
        { { "main", true, false }, "notify", Grant::Denied },
        { { "settings", true, true }, "notify", Grant::Denied },
        { { "main", false, true }, "appVersion", Grant::Denied },
        { { "main", true, false }, "openExternal", Grant::Denied },
        { { "main", true, false }, "appVersion", Grant::Denied },
        { { "settings", true, true }, "appVersion", Grant::Denied },
        { { "", true, true }, "openExternal", Grant::Denied },
        { { "Main", true, true }, "appVersion", Grant::Denied },
        { MAIN, "setTitle", Grant::Denied },
        { MAIN, "close", Grant::Denied },
        { MAIN, "execute", Grant::Denied },
        { MAIN, "readFile", Grant::Denied },
        { MAIN, "noSuchCommand", Grant::Unknown },
        { MAIN, "", Grant::Unknown },
        { MAIN, "appversion", Grant::Unknown },
        // A name is compared whole: a NUL does not end it early.
        { MAIN, std::string_view("appVersion\0x", 12), Grant::Unknown },
        { MAIN, std::string_view("openExternal\0", 13), Grant::Unknown },
    };
    for (const auto& [caller, command, grant] : cases)
        EXPECT_EQ(permission_for(caller, command), grant) << caller.window_label << " " << command;
}

TEST(ExternalScope, AcceptsOnlyMailTelephoneAndWebUrls)
{
    // The scheme is compared without regard to case, but web URLs need the "//", so
    // "https:example.com" is out. A leading space is refused, not trimmed.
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

TEST(HostBridge, OpenExternalRefusesUrlsWithControlsSpacesOrExcessLength)
{
    BridgeWithLog host;
    const std::string longest
        = "https://example.com/" + std::string(MAX_EXTERNAL_URL_BYTES - 20, 'a');
    // The refused bytes include UTF-8 forms of separators beyond ASCII: U+0085, the no-break space
    // U+00A0, the line separator U+2028 and the wide space U+3000. Accented letters pass. The
    // length 41 counts 20 bytes on each side of the NUL; built as a C string, the URL would stop
    // at the NUL and be accepted.
    const std::vector<std::pair<std::string, bool>> cases {
        { "https://example.com/a%20b", true },
        { "https://example.com/\u00e9t\u00e9", true },
        { longest, true },
        { longest + "a", false },
        { "https://example.com/" + std::string(1 << 20, 'a'), false },
        { "https://example.com/\r\nhttps://second.example", false },
        { std::string("https://example.com/\0https://evil.example", 41), false },
        { "https://example.com/a b", false },
        { "https://example.com/a\tb", false },
        { "https://example.com/\x7f", false },
        { "https://example.com/\xc2\x85", false },
        { "https://example.com/\xc2\xa0", false },
        { "https://example.com/\xe2\x80\xa8", false },
        { "https://example.com/\xe3\x80\x80", false },
        { "mailto:a@b.c?subject=hello\nBcc:x@y.z", false },
    };
    for (const auto& [url, allowed] : cases) {
        const auto result = host.bridge.invoke(MAIN, "openExternal", { { "url", url } });
        // The URL is cut to 60 bytes so that a failure on the very long one stays readable.
        EXPECT_EQ(result.ok(), allowed) << url.substr(0, 60);
        if (!allowed) {
            // The error repeats the URL whole, control characters included.
            EXPECT_EQ(result.error(), "Not allowed to open url " + url);
        }
    }
    // Matches the three accepted rows, so no refused URL reached the opener.
    EXPECT_EQ(host.opened.size(), 3u);
}

TEST(HostBridge, AppVersionAnswersTheApplicationVersion)
{
    BridgeWithLog host;
    const auto result = host.bridge.invoke(MAIN, "appVersion", {});
    ASSERT_TRUE(result.ok());
    // A result is JSON text, which is why the version arrives inside quotes.
    EXPECT_EQ(result.value(), "\"0.3.11\"");
}

TEST(HostBridge, OpenExternalOpensUrlsInScopeAndRefusesTheRest)
{
    BridgeWithLog host;
    const auto opened
        = host.bridge.invoke(MAIN, "openExternal", { { "url", "https://example.com/x" } });
    ASSERT_TRUE(opened.ok());
    // Opening a URL has nothing to return, and that is written as a JSON null.
    EXPECT_EQ(opened.value(), "null");

    const auto refused
        = host.bridge.invoke(MAIN, "openExternal", { { "url", "file:///etc/passwd" } });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Not allowed to open url file:///etc/passwd");

    // A missing argument is an ordinary failure. Only the command's name is checked in the
    // message, so its wording can change.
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

    // This call and the next two each break one condition: the window label, the origin, then the
    // frame.
    const auto other_window = host.bridge.invoke(
        { "popup", true, true }, "openExternal", { { "url", "https://example.com" } });
    ASSERT_FALSE(other_window.ok());
    EXPECT_NE(other_window.error().find("openExternal"), std::string::npos);

    const auto foreign_page = host.bridge.invoke({ "main", false, true }, "appVersion", {});

    const auto inner_frame = host.bridge.invoke(
        { "main", true, false }, "openExternal", { { "url", "https://example.com" } });
    ASSERT_FALSE(inner_frame.ok());
    EXPECT_NE(inner_frame.error().find("openExternal"), std::string::npos);
    ASSERT_FALSE(foreign_page.ok());
    EXPECT_NE(foreign_page.error().find("appVersion"), std::string::npos);

    // The window and frame cases pass a URL that would otherwise be accepted, so an empty record
    // shows that the caller was checked before anything was opened.
    EXPECT_TRUE(host.opened.empty());
}

TEST(HostBridge, AFailingOpenerRejectsTheCall)
{
    BridgeWithLog host;
    host.fail_with = "no handler for mailto";
    const auto result = host.bridge.invoke(MAIN, "openExternal", { { "url", "mailto:a@b.c" } });
    ASSERT_FALSE(result.ok());
    // The opener's own error text reaches the caller unchanged.
    EXPECT_EQ(result.error(), "no handler for mailto");
}

// The counterpart with a notifier, which keeps a copy of each notification it is given; the opener
// here just succeeds. It captures `this` as well, so it must not be moved either.
struct BridgeWithNotifications {
    std::vector<DesktopNotification> shown;
    HostBridge bridge { [](const std::string&) { return Result<Unit>::success({}); },
        [this](const DesktopNotification& notification) {
            shown.push_back(notification);
            return Result<Unit>::success({});
        } };
};

TEST(HostBridge, NotifyHandsTheNotificationToTheDesktop)
{
    BridgeWithNotifications host;
    const auto result = host.bridge.invoke(MAIN, "notify",
        { { "tag", "reminder-t1" }, { "title", "Pay rent" }, { "body", "Today at 09:30\nOn time" },
            { "taskId", "t1" } });
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), "null");
    // ASSERT ends the test on a wrong count, so the indexing below cannot read past the end.
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].tag, "reminder-t1");
    EXPECT_EQ(host.shown[0].title, "Pay rent");
    EXPECT_EQ(host.shown[0].body, "Today at 09:30\nOn time");
    EXPECT_EQ(host.shown[0].task_id, "t1");

    // A notice that belongs to no task (reminders missed while closed).
    ASSERT_TRUE(
        host.bridge
            .invoke(MAIN, "notify", { { "tag", "missed" }, { "title", "Missed while closed: 2" } })
            .ok());
    // Leaving out taskId and body is allowed; the task id then arrives as an empty string.
    EXPECT_EQ(host.shown[1].task_id, "");
}

TEST(HostBridge, NotifyRefusesArgumentsThatAreNotPlainTextWithinLimits)
{
    // Accepted as it stands and without a body, which is therefore optional. Both helpers copy it
    // and change one argument, so each refusal below has a single cause.
    const CommandArguments good { { "tag", "r" }, { "title", "Pay rent" }, { "taskId", "t1" } };
    const auto with = [&](std::string key, std::string value) {
        auto arguments = good;
        arguments[key] = std::move(value);
        return arguments;
    };
    const auto without = [&](std::string key) {
        auto arguments = good;
        arguments.erase(key);
        return arguments;
    };
    // A line break is refused in a title but allowed in a body, where a tab is still refused. The
    // three titles with broken UTF-8 hold a sequence cut short (E2 82), an overlong form of '/'
    // (C0 AF) and an encoded surrogate, U+D800 (ED A0 80).
    const CommandArguments refused[] = {
        without("title"),
        without("tag"),
        with("title", ""),
        with("title", "two\nlines"),
        with("title", std::string("nul\0inside", 11)),
        with("title", "bell\a"),
        with("title", "\xC2\x85next line"),
        with("title", "broken \xE2\x82"),
        with("title", "overlong \xC0\xAF"),
        with("title", "surrogate \xED\xA0\x80"),
        with("title", std::string(MAX_NOTIFICATION_TITLE_BYTES + 1, 'a')),
        with("body", std::string(MAX_NOTIFICATION_BODY_BYTES + 1, 'a')),
        with("body", "tab\there"),
        with("taskId", "t\n1"),
        with("taskId", std::string(MAX_NOTIFICATION_ID_BYTES + 1, 'a')),
        with("tag", "\x1b[31m"),
    };
    BridgeWithNotifications host;
    for (const auto& arguments : refused) {
        const auto result = host.bridge.invoke(MAIN, "notify", arguments);
        // The set without a title has nothing to print, and at() would throw on it.
        ASSERT_FALSE(result.ok()) << (arguments.count("title") ? arguments.at("title") : "");
        EXPECT_NE(result.error().find("notify"), std::string::npos);
    }
    EXPECT_TRUE(host.shown.empty());

    // At the limits, and text in any script, is taken.
    EXPECT_TRUE(
        host.bridge
            .invoke(MAIN, "notify", with("title", std::string(MAX_NOTIFICATION_TITLE_BYTES, 'a')))
            .ok());
    // Bytes above 0x7F are fine as long as they form valid UTF-8 and no control character.
    EXPECT_TRUE(host.bridge.invoke(MAIN, "notify", with("title", "Loyer à payer — 家賃 🏠")).ok());
    // Counts the two accepted calls above; the checks after it expect the same number, so the
    // wrong frame and the wrong page added nothing.
    EXPECT_EQ(host.shown.size(), 2u);

    // From a frame inside the page, or another page, nothing is shown.
    EXPECT_FALSE(host.bridge.invoke({ "main", true, false }, "notify", good).ok());
    EXPECT_FALSE(host.bridge.invoke({ "main", false, true }, "notify", good).ok());
    EXPECT_EQ(host.shown.size(), 2u);
}

TEST(HostBridge, NotifyWithoutADesktopServiceRejectsTheCall)
{
    // This bridge was built without a notifier, so the caller is permitted and the arguments are
    // valid, but there is nowhere to send them.
    BridgeWithLog host;
    const auto result
        = host.bridge.invoke(MAIN, "notify", { { "tag", "r" }, { "title", "Pay rent" } });
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("not available"), std::string::npos);
}

TEST(RecordingOpener, AppendsOneLinePerUrl)
{
    // A writable array, because mkstemp replaces the X's in place with the name it chose.
    char path[] = "/tmp/vantress-opener-XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    // Only the unique path is needed; the opener is given the path and not this descriptor.
    close(descriptor);
    const auto opener = make_recording_opener(path);
    ASSERT_TRUE(opener("https://a.example").ok());
    ASSERT_TRUE(opener("mailto:b@example.com").ok());
    std::ifstream log(path);
    std::stringstream contents;
    contents << log.rdbuf();
    EXPECT_EQ(contents.str(), "https://a.example\nmailto:b@example.com\n");
    std::remove(path);

    // A path that cannot be opened shows up as a failed call to the opener, which gives the page
    // an error.
    EXPECT_FALSE(make_recording_opener("/nonexistent-dir/log")("https://a.example").ok());
}

TEST(JsonQuote, EscapesQuotesBackslashesAndControls)
{
    EXPECT_EQ(json_quote("0.3.11"), "\"0.3.11\"");
    EXPECT_EQ(json_quote("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u0001\"");
}

} // namespace
