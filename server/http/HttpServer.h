#pragma once

#include "../Config.h"
#include "AccessLog.h"
#include "Service.h"
#include "common/Result.h"
#include "common/http/Server.h"

#include <cstdio>
#include <memory>

namespace vantress::sync {

// Serves a Service over HTTP through the shared front end (common/http): a connection holds no
// thread until a whole request head has arrived; the body limit and the API key are decided from
// the head before any body byte is read; the whole head and the whole body each have the
// configured request timeout. One access log line per request (method, path without query,
// status, size, time; never a header or body).
class HttpServer final : private http::Handler {
public:
    HttpServer(Service& service, const Config& config, std::FILE* access_log = stderr);
    ~HttpServer() override;

    // Binds the listen address (port 0: any free port); returns the bound port.
    Result<int> bind(const std::string& host, int port);
    // Serves until stop(); requests in flight are finished first.
    void run();
    void stop();

private:
    http::Admission admit(const http::RequestHead& head) override;
    http::Response handle(const http::RequestHead& head, std::string body) override;
    http::Response refuse(
        const http::RequestHead& head, int status, std::string_view reason) override;
    void answered(const http::RequestHead& head, const http::Response& response) override;

    Service& m_service;
    const Config& m_config;
    AccessLog m_log;
    std::unique_ptr<http::Server> m_server;
};

// The bounds the service runs with, from its configuration.
http::ServerLimits service_limits(const Config& config);

} // namespace vantress::sync
