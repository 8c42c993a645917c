/*
 * Decides whether a page's call may run a command, then runs it. HostBridge::invoke first asks
 * permission_for, which looks the command up in the table and then checks the caller; only an
 * allowed call reaches the branch for its command. Text arguments are validated before the opener
 * or the notifier receives them, and refusals come back as CommandResult failures. The bridge
 * holds nothing but its two callbacks, so no call depends on an earlier one.
 */
#include "Bridge.h"

#include "AppInfo.h"

#include "common/Text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>

namespace vantress {

namespace {

    struct CommandEntry {
        std::string_view name;
        // Only the commands the planner uses are granted; the others are known so that a call of
        // them is refused as not allowed rather than as unknown.
        bool granted;
    };

    // Names match exactly, case included. Granting a command here is not enough to make it work:
    // invoke also needs a branch for it, or the call ends in "is not provided".
    constexpr std::array COMMANDS {
        CommandEntry { "appVersion", true },
        CommandEntry { "openExternal", true },
        CommandEntry { "notify", true },
        CommandEntry { "setTitle", false },
        CommandEntry { "setSize", false },
        CommandEntry { "setPosition", false },
        CommandEntry { "hide", false },
        CommandEntry { "close", false },
        CommandEntry { "readFile", false },
        CommandEntry { "writeFile", false },
        CommandEntry { "execute", false },
    };

    // The slashes belong to the web prefixes, so "http:example" is out of scope, while "mailto:"
    // needs only its colon.
    constexpr std::array<std::string_view, 4> EXTERNAL_SCOPE_PREFIXES {
        "mailto:", "tel:", "http://", "https://"
    };

    bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
    {
        return text.size() >= prefix.size()
            && equals_ignoring_case(text.substr(0, prefix.size()), prefix);
    }

    // Whether `text` is valid UTF-8 (shortest forms, no surrogates) free of control characters,
    // line feeds allowed where `line_breaks` says so.
    enum class LineBreaks { Refused, Allowed };
    // Decodes one character per round and returns false at the first bad one. For example C3 A9
    // has a two-byte lead, giving 0x03, then (0x03 << 6) | 0x29 = 0xE9, which passes. Empty text
    // is plain.
    bool is_plain_text(std::string_view text, LineBreaks line_breaks)
    {
        size_t index = 0;
        while (index < text.size()) {
            const auto byte = static_cast<unsigned char>(text[index]);
            if (byte < 0x80) {
                if ((byte < 0x20 && !(byte == '\n' && line_breaks == LineBreaks::Allowed))
                    || byte == 0x7F)
                    return false;
                ++index;
                continue;
            }
            size_t length = 0;
            uint32_t code = 0;
            if ((byte & 0xE0) == 0xC0) {
                length = 2;
                code = byte & 0x1F;
            } else if ((byte & 0xF0) == 0xE0) {
                length = 3;
                code = byte & 0x0F;
            } else if ((byte & 0xF8) == 0xF0) {
                length = 4;
                code = byte & 0x07;
            } else {
                return false;
            }
            // A sequence cut off by the end of the text is refused here, before the loop below
            // could read past it.
            if (index + length > text.size())
                return false;
            for (size_t offset = 1; offset < length; ++offset) {
                const auto next = static_cast<unsigned char>(text[index + offset]);
                if ((next & 0xC0) != 0x80)
                    return false;
                code = (code << 6) | (next & 0x3F);
            }
            // Indexed by sequence length: the smallest code that really needs that many bytes. C0
            // 80 decodes to 0, below 0x80, so this overlong form of NUL is refused.
            constexpr uint32_t SMALLEST[] = { 0, 0, 0x80, 0x800, 0x10000 };
            // The last range is the C1 controls, which arrive as two bytes: C2 85 decodes to 0x85
            // and fails.
            if (code < SMALLEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)
                || (code >= 0x80 && code <= 0x9F))
                return false;
            index += length;
        }
        return true;
    }

    // Makes a missing argument look the same as an empty one. The view points into `arguments`, so
    // it must not outlive that map.
    std::string_view argument_or_empty(const CommandArguments& arguments, std::string_view name)
    {
        const auto found = arguments.find(name);
        return found == arguments.end() ? std::string_view() : std::string_view(found->second);
    }

} // namespace

// Title and tag must be present and not empty; body and task id may be left out, since empty text
// passes the checks below. The first failed check decides the message, and the size is tested
// before the text is scanned.
Result<DesktopNotification> notification_from_arguments(const CommandArguments& arguments)
{
    using Answer = Result<DesktopNotification>;
    DesktopNotification notification;
    notification.title = argument_or_empty(arguments, "title");
    notification.body = argument_or_empty(arguments, "body");
    notification.tag = argument_or_empty(arguments, "tag");
    notification.task_id = argument_or_empty(arguments, "taskId");
    if (notification.title.empty())
        return Answer::failure("command notify needs a title text");
    if (notification.tag.empty())
        return Answer::failure("command notify needs a tag text");
    if (notification.title.size() > MAX_NOTIFICATION_TITLE_BYTES
        || !is_plain_text(notification.title, LineBreaks::Refused))
        return Answer::failure("command notify needs a title of plain text, at most "
            + std::to_string(MAX_NOTIFICATION_TITLE_BYTES) + " bytes");
    if (notification.body.size() > MAX_NOTIFICATION_BODY_BYTES
        || !is_plain_text(notification.body, LineBreaks::Allowed))
        return Answer::failure("command notify needs a body of plain text, at most "
            + std::to_string(MAX_NOTIFICATION_BODY_BYTES) + " bytes");
    // Both ids share one limit and one message, so the rejection does not tell which of them was
    // wrong.
    for (const auto* id : { &notification.tag, &notification.task_id })
        if (id->size() > MAX_NOTIFICATION_ID_BYTES || !is_plain_text(*id, LineBreaks::Refused))
            return Answer::failure("command notify needs a tag and task id of plain text, at most "
                + std::to_string(MAX_NOTIFICATION_ID_BYTES) + " bytes");
    return Answer::success(std::move(notification));
}

// The table is consulted before the caller, so an unlisted name is Unknown for everyone. A listed
// one is Allowed only when it is granted and the call comes from the main window, on the private
// origin, in the top frame; failing a single condition gives Denied.
Grant permission_for(const CallerIdentity& caller, std::string_view command)
{
    const auto entry = std::find_if(
        COMMANDS.begin(), COMMANDS.end(), [&](const auto& item) { return item.name == command; });
    if (entry == COMMANDS.end())
        return Grant::Unknown;
    if (!entry->granted || caller.window_label != MAIN_WINDOW_LABEL || !caller.on_private_origin
        || !caller.from_top_frame)
        return Grant::Denied;
    return Grant::Allowed;
}

bool url_in_external_scope(std::string_view url)
{
    // The scheme is case-insensitive in URLs; what follows it is matched by "*".
    return std::any_of(EXTERNAL_SCOPE_PREFIXES.begin(), EXTERNAL_SCOPE_PREFIXES.end(),
        [&](std::string_view prefix) { return starts_with_ignoring_case(url, prefix); });
}

// Scans the raw bytes without decoding them, so an escaped space such as "%20" passes while a
// literal one is refused. The length is tested first, which bounds the scan.
bool url_may_open_externally(std::string_view url)
{
    if (url.size() > MAX_EXTERNAL_URL_BYTES || !url_in_external_scope(url))
        return false;
    for (size_t index = 0; index < url.size(); ++index) {
        const auto byte = static_cast<unsigned char>(url[index]);
        if (byte <= 0x20 || byte == 0x7F)
            return false;
        // Two- and three-byte UTF-8 forms of the C1 controls and the Unicode spaces.
        const auto next = index + 1 < url.size() ? static_cast<unsigned char>(url[index + 1]) : 0;
        // Past the end both lookahead bytes read as 0. That keeps the access in range, and it also
        // makes a URL ending in a bare C2 fail the next test.
        const auto third = index + 2 < url.size() ? static_cast<unsigned char>(url[index + 2]) : 0;
        // C2 80 to C2 9F are the C1 controls and C2 A0 is the no-break space.
        if (byte == 0xC2 && (next <= 0x9F || next == 0xA0))
            return false;
        if (byte == 0xE1 && next == 0x9A && third == 0x80)
            return false;
        // With third bytes up to 8A these are the spaces U+2000 to U+200A; A8 and A9 are the line
        // and paragraph separators, AF the narrow no-break space.
        if (byte == 0xE2 && next == 0x80
            && (third <= 0x8A || third == 0xA8 || third == 0xA9 || third == 0xAF))
            return false;
        if (byte == 0xE2 && next == 0x81 && third == 0x9F)
            return false;
        if (byte == 0xE3 && next == 0x80 && third == 0x80)
            return false;
        // EF BB BF is U+FEFF, the byte order mark, which is invisible when displayed.
        if (byte == 0xEF && next == 0xBB && third == 0xBF)
            return false;
    }
    return true;
}

// The opener must be callable, because openExternal calls it without testing it. The notifier may
// be empty; notify then reports that notifications are unavailable.
HostBridge::HostBridge(UrlOpener opener, Notifier notifier)
    : m_opener(std::move(opener))
    , m_notifier(std::move(notifier))
{
}

CommandResult HostBridge::invoke(
    const CallerIdentity& caller, std::string_view command, const CommandArguments& arguments) const
{
    // This check has to stay ahead of the branches below, since none of them looks at the caller
    // again.
    switch (permission_for(caller, command)) {
    case Grant::Unknown:
        return CommandResult::failure("unknown command " + std::string(command));
    case Grant::Denied:
        return CommandResult::failure(
            "command " + std::string(command) + " not allowed for this window");
    case Grant::Allowed:
        break;
    }

    // The result is JSON text, so the plain version string has to be quoted.
    if (command == "appVersion")
        return CommandResult::success(json_quote(APP_VERSION));

    if (command == "openExternal") {
        const auto url = arguments.find("url");
        if (url == arguments.end())
            return CommandResult::failure("command openExternal needs a url text");
        if (!url_may_open_externally(url->second))
            return CommandResult::failure("Not allowed to open url " + url->second);
        auto opened = m_opener(url->second);
        if (!opened.ok())
            return CommandResult::failure(opened.error());
        return CommandResult::success("null");
    }

    if (command == "notify") {
        auto notification = notification_from_arguments(arguments);
        if (!notification.ok())
            return CommandResult::failure(notification.error());
        if (!m_notifier)
            return CommandResult::failure("desktop notifications are not available");
        auto shown = m_notifier(notification.value());
        if (!shown.ok())
            return CommandResult::failure(shown.error());
        return CommandResult::success("null");
    }

    // Reached only by a command that the table grants but no branch above handles.
    return CommandResult::failure("command " + std::string(command) + " is not provided");
}

// Escapes quotes, backslashes and control characters below 0x20; other bytes, multi-byte UTF-8
// included, are copied unchanged. The text is not checked for valid UTF-8, so that is up to the
// caller.
std::string json_quote(std::string_view text)
{
    std::string out = "\"";
    for (const char character : text) {
        switch (character) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Without the cast, bytes from 0x80 up would be negative where char is signed and
            // would be escaped as controls.
            if (static_cast<unsigned char>(character) < 0x20) {
                char escape[8];
                std::snprintf(
                    escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(character));
                out += escape;
            } else {
                out.push_back(character);
            }
        }
    }
    out += "\"";
    return out;
}

} // namespace vantress
