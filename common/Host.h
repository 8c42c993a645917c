#pragma once

#include <string>
#include <string_view>

namespace vantress {

// The host of a Host header value ("name", "name:port", "[v6]:port"), lower case, without
// brackets or port; empty for an unclosed bracket.
std::string host_name(std::string_view host_header);

// Whether `host` (a name or an address literal, IPv6 with or without brackets) is this machine's
// loopback interface: "localhost", 127.0.0.0/8, ::1, or an IPv4-mapped 127 address. Other names
// are not, even when they resolve to loopback today: a name can be rebound.
bool is_loopback_host(std::string_view host);

} // namespace vantress
