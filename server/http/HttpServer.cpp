#include "HttpServer.h"

#include "common/PercentDecode.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <httplib.h>
#include <iostream>
#include <mutex>

namespace vantress::sync {

namespace {
    constexpr size_t WORKER_THREADS = 32;

    HttpRequest to_request(const httplib::Request& source)
    {
        HttpRequest request;
        request.method = source.method;
        const std::string& target = source.target;
        const size_t question = target.find('?');
        request.path = percent_decode(target.substr(0, question));
        if (question != std::string::npos)
            request.query = parse_query(target.substr(question + 1));
        for (const auto& [name, value] : source.headers)
            request.headers.emplace(name, value);
        request.body = source.body;
        request.client_address = source.remote_addr;
        return request;
    }

    void to_response(HttpResponse&& source, httplib::Response& target)
    {
        target.status = source.status;
        std::string content_type;
        for (auto& [name, value] : source.headers) {
            if (CaseInsensitiveLess {}(name, "Content-Type")
                || CaseInsensitiveLess {}("Content-Type", name))
                target.set_header(name.c_str(), value);
            else
                content_type = value;
        }
        if (!source.body.empty() || !content_type.empty())
            target.set_content(std::move(source.body),
                content_type.empty() ? "application/json" : content_type.c_str());
    }
}

HttpServer::HttpServer(Service& service, const Config& config, std::FILE* access_log)
    : m_service(service)
    , m_config(config)
    , m_log(access_log)
    , m_server(std::make_unique<httplib::Server>())
{
    auto& server = *m_server;
    server.new_task_queue = [] { return new httplib::ThreadPool(WORKER_THREADS); };
    server.set_payload_max_length(std::max(config.max_body_bytes, config.max_table_body_bytes));
    server.set_read_timeout(static_cast<time_t>(config.request_timeout_seconds));
    server.set_write_timeout(static_cast<time_t>(config.request_timeout_seconds));
    server.set_keep_alive_timeout(5);

    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        to_response(m_service.handle(to_request(request)), response);
    };
    for (const char* pattern : { ".*" }) {
        server.Get(pattern, handler);
        server.Post(pattern, handler);
        server.Put(pattern, handler);
        server.Patch(pattern, handler);
        server.Delete(pattern, handler);
        server.Options(pattern, handler);
    }
    // Answers the socket layer makes by itself (body too large, malformed request line) get the
    // same JSON and CORS headers as the service's own.
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request& request, httplib::Response& response) {
            if (!response.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            HttpResponse answer = response.status == 413
                ? gateway_error(413, "Request Entity Too Large", "The request body is too large.")
                : gateway_error(response.status,
                    response.status == 404 ? "no Route matched with those values" : "Bad Request",
                    "");
            add_cors_headers(m_config, to_request(request), answer);
            to_response(std::move(answer), response);
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        m_log.record(request.remote_addr, request.method, request.target, response.status,
            response.body.size());
    });
}

HttpServer::~HttpServer() = default;

Result<int> HttpServer::bind(const std::string& host, int port)
{
    const int bound = port == 0 ? m_server->bind_to_any_port(host)
                                : (m_server->bind_to_port(host, port) ? port : -1);
    if (bound <= 0)
        return Result<int>::failure("cannot listen on " + host + ":" + std::to_string(port));
    return Result<int>::success(bound);
}

void HttpServer::run()
{
    m_server->listen_after_bind();
    // Every request answered is in the log before the program says it stopped.
    m_log.flush();
}

void HttpServer::stop()
{
    m_server->stop();
}

} // namespace vantress::sync
