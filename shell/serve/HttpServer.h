#pragma once

#include "../core/AssetTable.h"
#include "common/Host.h"
#include "common/Result.h"
#include "common/http/Server.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace vantress {

struct ServeAddress {
    std::string host;
    std::string port;
};

// Reads "HOST:PORT", "[IPv6]:PORT" or "PORT" (loopback then).
Result<ServeAddress> parse_serve_address(std::string_view text);

// The bounds of the HTTP server (the shared front end's). The defaults are for a planner served
// to a few local browsers; its pages are only read, so bodies past 4 KiB are refused.
using ServeLimits = http::ServerLimits;

// Serves an asset table over plain HTTP/1.1 through the same request handler as the window.
class HttpServer {
public:
    HttpServer(const AssetTable& table, ServeLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens; the result is the bound "host:port". A non-loopback address gets a
    // warning on `warnings` (the planner is then reachable from the network).
    Result<std::string> bind(const ServeAddress& address, std::FILE* warnings = stderr);

    // Accepts and answers until stop(); the error text when accepting fails for good.
    Result<Unit> run();

    // Ends run() from any thread.
    void stop();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace vantress
