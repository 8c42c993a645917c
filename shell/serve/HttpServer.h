#pragma once

#include "../core/AssetTable.h"
#include "../core/Result.h"

#include <string>
#include <string_view>

namespace vantress {

struct ServeAddress {
    std::string host;
    std::string port;
};

// Reads "HOST:PORT", "[IPv6]:PORT" or "PORT" (loopback then).
Result<ServeAddress> parse_serve_address(std::string_view text);

// Serves `table` over plain HTTP/1.1 on `address` through the same request handler as the window,
// until the process is stopped. `on_listening` gets the bound "host:port" once accepting.
Result<Unit> serve_http(
    const AssetTable& table, const ServeAddress& address, void (*on_listening)(const std::string&));

} // namespace vantress
