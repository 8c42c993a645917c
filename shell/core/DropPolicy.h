#pragma once

#include <span>
#include <string_view>

namespace vantress {

// Where a drag over the window started.
enum class DragSource {
    ThisWebView, // a drag the page itself began (in-page drag and drop, a dragged link or image)
    Elsewhere, // another program: a file manager, a browser, a mail program
};

// Who answers a drag over the window.
enum class DropHandler {
    WebView, // the page sees the drag as usual
    Shell, // the shell takes it and refuses the drop: the planner does nothing with dropped files
};

// Whether a drag offering the data type `type` (a MIME type or X selection target name) can carry
// file or web locations, which the web view would load in place of the planner when dropped.
bool carries_locations(std::string_view type);

// Files and addresses dragged in from other programs are the shell's, so a drop never navigates
// the window away from the planner; everything else, the page's own drags included, stays with
// the web view.
DropHandler drop_handler_for(DragSource source, std::span<const std::string_view> offered_types);

} // namespace vantress
