#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantress {

// The sync service's address the interface was built with (VITE_SYNC_URL at build time), or
// empty when the build names none.
std::string_view configured_sync_url();

// The origin part ("scheme://host[:port]") of an http(s) URL; empty for anything else.
std::string url_origin(std::string_view url);

// The Content-Security-Policy of every answer: scripts, styles, fonts and images only from the
// page's own origin, connections to it and to `sync_url`'s origin (and its WebSocket form), no
// frames, plugins, <base> or embedding.
std::string content_security_policy(std::string_view sync_url);

// Headers every answer carries, in the window and over HTTP alike.
std::vector<std::pair<std::string, std::string>> hardening_headers();

} // namespace vantress
