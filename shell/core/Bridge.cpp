#include "Bridge.h"

#include "AppInfo.h"

#include "common/Text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace vantress {

namespace {

    struct CommandEntry {
        std::string_view name;
        // Only the commands the planner uses are granted; the others are known so that a call of
        // them is refused as not allowed rather than as unknown.
        bool granted;
    };

    constexpr std::array COMMANDS {
        CommandEntry { "appVersion", true },
        CommandEntry { "openExternal", true },
        CommandEntry { "setTitle", false },
        CommandEntry { "setSize", false },
        CommandEntry { "setPosition", false },
        CommandEntry { "hide", false },
        CommandEntry { "close", false },
        CommandEntry { "readFile", false },
        CommandEntry { "writeFile", false },
        CommandEntry { "execute", false },
    };

    constexpr std::array<std::string_view, 4> EXTERNAL_SCOPE_PREFIXES {
        "mailto:", "tel:", "http://", "https://"
    };

    bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
    {
        return text.size() >= prefix.size()
            && equals_ignoring_case(text.substr(0, prefix.size()), prefix);
    }

} // namespace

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
        const auto third = index + 2 < url.size() ? static_cast<unsigned char>(url[index + 2]) : 0;
        if (byte == 0xC2 && (next <= 0x9F || next == 0xA0))
            return false;
        if (byte == 0xE1 && next == 0x9A && third == 0x80)
            return false;
        if (byte == 0xE2 && next == 0x80
            && (third <= 0x8A || third == 0xA8 || third == 0xA9 || third == 0xAF))
            return false;
        if (byte == 0xE2 && next == 0x81 && third == 0x9F)
            return false;
        if (byte == 0xE3 && next == 0x80 && third == 0x80)
            return false;
        if (byte == 0xEF && next == 0xBB && third == 0xBF)
            return false;
    }
    return true;
}

HostBridge::HostBridge(UrlOpener opener)
    : m_opener(std::move(opener))
{
}

CommandResult HostBridge::invoke(
    const CallerIdentity& caller, std::string_view command, const CommandArguments& arguments) const
{
    switch (permission_for(caller, command)) {
    case Grant::Unknown:
        return CommandResult::failure("unknown command " + std::string(command));
    case Grant::Denied:
        return CommandResult::failure(
            "command " + std::string(command) + " not allowed for this window");
    case Grant::Allowed:
        break;
    }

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

    return CommandResult::failure("command " + std::string(command) + " is not provided");
}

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
