#pragma once

#include "../Config.h"
#include "AccessLog.h"
#include "Service.h"
#include "common/Result.h"

#include <cstdio>
#include <memory>

namespace httplib {
class Server;
}

namespace vantress::sync {

// Serves a Service over HTTP with cpp-httplib: body size limit, read/write timeouts, one access
// log line per request (method, path without query, status, size, time; never a header or body).
class HttpServer {
public:
    HttpServer(Service& service, const Config& config, std::FILE* access_log = stderr);
    ~HttpServer();

    // Binds the listen address (port 0: any free port); returns the bound port.
    Result<int> bind(const std::string& host, int port);
    // Serves until stop(); requests in flight are finished first.
    void run();
    void stop();

private:
    Service& m_service;
    const Config& m_config;
    AccessLog m_log;
    std::unique_ptr<httplib::Server> m_server;
};

} // namespace vantress::sync
