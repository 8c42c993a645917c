#include "DropPolicy.h"

#include "common/Text.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vantress {

namespace {

    // The types the web view turns into a page load when they are dropped outside an editable
    // area: the URI list file managers offer, and the single-URL forms browsers add beside it.
    constexpr std::array<std::string_view, 3> LOCATION_TYPES {
        "text/uri-list",
        "_netscape_url",
        "text/x-moz-url",
    };

    // The media type without parameters or surrounding blanks: "Text/URI-List; charset=utf-8" →
    // "Text/URI-List".
    std::string_view media_type(std::string_view type)
    {
        type = type.substr(0, type.find(';'));
        const auto blank = [](char c) { return c == ' ' || c == '\t'; };
        while (!type.empty() && blank(type.front()))
            type.remove_prefix(1);
        while (!type.empty() && blank(type.back()))
            type.remove_suffix(1);
        return type;
    }

} // namespace

bool carries_locations(std::string_view type)
{
    const std::string_view bare = media_type(type);
    return std::ranges::any_of(LOCATION_TYPES,
        [bare](std::string_view location) { return equals_ignoring_case(bare, location); });
}

DropHandler drop_handler_for(DragSource source, std::span<const std::string_view> offered_types)
{
    if (source == DragSource::ThisWebView)
        return DropHandler::WebView;
    return std::ranges::any_of(offered_types, carries_locations) ? DropHandler::Shell
                                                                 : DropHandler::WebView;
}

} // namespace vantress
