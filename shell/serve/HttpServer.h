#pragma once

#include "../core/AssetTable.h"
#include "common/Host.h"
#include "common/Result.h"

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

// The bounds of the HTTP server. The defaults are for a planner served to a few local browsers.
struct ServeLimits {
    // Threads answering requests; idle connections hold none.
    size_t workers = 8;
    // Open connections at most; past it the longest-idle connection makes room for a new one.
    size_t max_connections = 2048;
    // Requests answered on one connection before it is closed.
    size_t max_requests_per_connection = 100;
    // Largest request body accepted (and ignored): the planner's pages are only read.
    size_t max_body_bytes = 4096;
    // Waiting for the next byte of a request, and for the client to take the next byte of an
    // answer.
    std::chrono::milliseconds read_timeout { 5000 };
    std::chrono::milliseconds write_timeout { 5000 };
    // A whole request head must arrive within this, however slowly it trickles in.
    std::chrono::milliseconds request_timeout { 10000 };
    // An open connection without a request in flight is closed after this.
    std::chrono::milliseconds idle_timeout { 30000 };
};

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
