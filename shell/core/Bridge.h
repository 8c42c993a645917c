#pragma once

#include "common/Result.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace vantress {

// Who sent a bridge call: the label of the window whose web view sent it, whether that view was
// showing the private origin when it did, and whether the call came from its top frame (frames
// inside the page, whatever their origin, never run commands).
struct CallerIdentity {
    std::string window_label;
    bool on_private_origin = false;
    bool from_top_frame = false;
};

// The string-valued members of the call's argument object (other members are not needed by any
// command).
using CommandArguments = std::map<std::string, std::string, std::less<>>;

// A command's JSON result text ("null" when it has none), or the rejection text.
using CommandResult = Result<std::string>;

// Opens a URL with the system's default handler.
using UrlOpener = std::function<Result<Unit>(const std::string& url)>;

// A desktop notification the page asked for. With a task id it is a task's reminder (clicking it
// opens the task; it offers "Done" and "In 10 minutes"); without one it only brings the window
// forward. A later notification with the same tag replaces an earlier one.
struct DesktopNotification {
    std::string tag;
    std::string title;
    std::string body;
    std::string task_id;
};

// Shows a desktop notification.
using Notifier = std::function<Result<Unit>(const DesktopNotification& notification)>;

// Limits of the notify command's arguments, in bytes of UTF-8.
inline constexpr size_t MAX_NOTIFICATION_TITLE_BYTES = 1024;
inline constexpr size_t MAX_NOTIFICATION_BODY_BYTES = 4096;
inline constexpr size_t MAX_NOTIFICATION_ID_BYTES = 256;

// The notification the notify command's arguments describe, or why they describe none: a title
// is required; every text must be valid UTF-8 within its limit, the body may hold line breaks,
// and no text holds any other control character.
Result<DesktopNotification> notification_from_arguments(const CommandArguments& arguments);

enum class Grant {
    Unknown,
    Denied,
    Allowed,
};

// The permission grant: which commands a caller may run.
Grant permission_for(const CallerIdentity& caller, std::string_view command);

// Whether `url` lies inside the external URL scope ("mailto:*", "tel:*", "http://*", "https://*").
bool url_in_external_scope(std::string_view url);

// Longest URL openExternal hands to the system.
inline constexpr size_t MAX_EXTERNAL_URL_BYTES = 32 * 1024;

// Whether openExternal may hand `url` on: inside the scope, at most MAX_EXTERNAL_URL_BYTES, and
// free of control characters and whitespace (which a parsed URL never holds, and which would
// change what a handler's command line or log reads).
bool url_may_open_externally(std::string_view url);

// The command table behind `window.__VANTRESS__.invoke`.
class HostBridge {
public:
    explicit HostBridge(UrlOpener opener, Notifier notifier = {});

    CommandResult invoke(const CallerIdentity& caller, std::string_view command,
        const CommandArguments& arguments) const;

private:
    UrlOpener m_opener;
    Notifier m_notifier;
};

// JSON string literal for `text` (quotes and escapes added).
std::string json_quote(std::string_view text);

} // namespace vantress
