/*
 * Checks drop_handler_for against a table of drags, each given by where it started and which types
 * it offers. For a drag from elsewhere, one location type anywhere in the list is enough to give
 * the drop to the shell; without one it goes to the web view. A drag that began in this web view
 * stays there even when it offers the same location types.
 */
#include "core/DropPolicy.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>

using namespace vantress;

namespace {

TEST(DropPolicy, TakesOutsideDragsThatCarryLocationsAndLeavesTheRestToThePage)
{
    struct Case {
        const char* what;
        DragSource source;
        // The views point into string literals, so they stay valid for the whole run.
        std::vector<std::string_view> types;
        DropHandler handler;
    };
    // Type matching ignores case, surrounding spaces and parameters, but compares the whole name:
    // " Text/URI-List ; charset=utf-8" counts as text/uri-list, while "text/uri-list-x" does not.
    const Case cases[] = {
        { "file manager", DragSource::Elsewhere,
            { "text/uri-list", "x-special/gnome-copied-files", "UTF8_STRING" },
            DropHandler::Shell },
        { "file manager, list last", DragSource::Elsewhere, { "text/plain", "text/uri-list" },
            DropHandler::Shell },
        { "browser link", DragSource::Elsewhere,
            { "text/x-moz-url", "_NETSCAPE_URL", "text/html", "text/plain" }, DropHandler::Shell },
        { "single URL only", DragSource::Elsewhere, { "_NETSCAPE_URL" }, DropHandler::Shell },
        { "type with parameters and case", DragSource::Elsewhere,
            { " Text/URI-List ; charset=utf-8" }, DropHandler::Shell },
        { "plain text from an editor", DragSource::Elsewhere,
            { "text/plain", "UTF8_STRING", "text/plain;charset=utf-8" }, DropHandler::WebView },
        { "rich text", DragSource::Elsewhere, { "text/html" }, DropHandler::WebView },
        { "image bytes", DragSource::Elsewhere, { "image/png" }, DropHandler::WebView },
        { "nothing offered", DragSource::Elsewhere, {}, DropHandler::WebView },
        { "look-alike type", DragSource::Elsewhere, { "text/uri-list-x", "uri-list" },
            DropHandler::WebView },
        // The page's own drags (a dragged link carries a URI list) stay in-page.
        { "in-page link drag", DragSource::ThisWebView,
            { "text/uri-list", "_NETSCAPE_URL", "text/html", "text/plain" }, DropHandler::WebView },
        { "in-page element drag", DragSource::ThisWebView,
            { "org.webkitgtk.WebKit.custom-pasteboard-data" }, DropHandler::WebView },
    };
    for (const auto& [what, source, types, handler] : cases)
        EXPECT_EQ(drop_handler_for(source, types), handler) << what;
}

} // namespace
