#pragma once

#include <webkit2/webkit2.h>

namespace vantress {

// Puts the shell in front of `view` as the drop target for files and addresses dragged in from
// other programs (see drop_handler_for): such a drag is refused and never reaches the page, so a
// drop cannot navigate the window away from the planner. The page's own drags and other dragged
// data reach the web view as before.
void guard_drops(WebKitWebView* view);

} // namespace vantress
