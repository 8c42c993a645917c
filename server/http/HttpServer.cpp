/*
 * Connects the shared socket front end to the Service by translating between their request and
 * response types. The front end calls back through http::Handler: admit() may answer from the head
 * alone, otherwise handle() runs the request with its body, and answered() logs the outcome.
 * Errors that the front end raises itself pass through refuse(), so they take the same form as the
 * service's. The caller binds first and then calls run().
 */
#include "HttpServer.h"

#include "common/PercentDecode.h"
#include "common/Text.h"

#include <algorithm>

namespace vantress::sync {

namespace {
    HttpRequest to_request(const http::RequestHead& head)
    {
        HttpRequest request;
        request.method = head.method;
        const std::string& target = head.target;
        const size_t question = target.find('?');
        // The target is cut at the first "?" before decoding, so an encoded %3F stays part of the
        // path. Without a "?" the position is npos and substr() takes the whole target.
        request.path = percent_decode(target.substr(0, question));
        if (question != std::string::npos)
            request.query = parse_query(target.substr(question + 1));
        // The multimap keeps repeated headers as separate entries. The body stays empty here;
        // handle() fills it in.
        for (const auto& [name, value] : head.headers)
            request.headers.emplace(name, value);
        request.client_address = head.client_address;
        return request;
    }

    http::Response to_response(HttpResponse&& source)
    {
        http::Response target;
        target.status = source.status;
        target.headers = std::move(source.headers);
        // A body without a stated type is the gateway's JSON.
        const bool typed = std::any_of(target.headers.begin(), target.headers.end(),
            [](const auto& header) { return equals_ignoring_case(header.first, "Content-Type"); });
        if (!source.body.empty() && !typed)
            target.headers.emplace_back("Content-Type", "application/json");
        target.body = std::move(source.body);
        return target;
    }
}

http::ServerLimits service_limits(const Config& config)
{
    // A zero or negative setting still gives one second.
    const std::chrono::milliseconds request_timeout
        = std::chrono::seconds(std::max<int64_t>(1, config.request_timeout_seconds));
    http::ServerLimits limits;
    limits.workers = 32;
    limits.max_connections = 4096;
    limits.max_requests_per_connection = 1000;
    // The front end applies one limit to all paths, so it gets the larger of the two;
    // Service::screen() then applies the limit of the path asked for.
    limits.max_body_bytes = std::max(config.max_body_bytes, config.max_table_body_bytes);
    // Room for many clients' documents at once, and always for a few of the largest.
    limits.max_body_bytes_in_flight
        = std::max<size_t>(256 * 1024 * 1024, 4 * limits.max_body_bytes);
    limits.read_timeout = request_timeout;
    limits.write_timeout = request_timeout;
    limits.request_timeout = request_timeout;
    limits.body_timeout = request_timeout;
    limits.idle_timeout = std::chrono::seconds(5);
    return limits;
}

// m_server is declared last and so built last: it receives this object as its handler, and the log
// and references that the callbacks use are ready by then. The configuration and the service are
// held by reference and must outlive this object.
HttpServer::HttpServer(Service& service, const Config& config, std::FILE* access_log)
    : m_service(service)
    , m_config(config)
    , m_log(access_log)
    , m_server(std::make_unique<http::Server>(
          static_cast<http::Handler&>(*this), service_limits(config)))
{
}

HttpServer::~HttpServer()
{
    // Stops and joins the workers before the log and the handler they use go away.
    m_server.reset();
}

http::Admission HttpServer::admit(const http::RequestHead& head)
{
    http::Admission admission;
    // The announced length stands in for the body, which has not been read. Leaving `answer` unset
    // lets the request go on to handle().
    if (auto refused = m_service.admit(to_request(head), head.content_length))
        admission.answer = to_response(std::move(*refused));
    return admission;
}

http::Response HttpServer::handle(const http::RequestHead& head, std::string body)
{
    HttpRequest request = to_request(head);
    request.body = std::move(body);
    return to_response(m_service.handle(request));
}

http::Response HttpServer::refuse(
    const http::RequestHead& head, int status, std::string_view reason)
{
    // The front end's own answers (a malformed head, a body too large) get the same JSON and
    // CORS headers as the service's.
    HttpResponse answer = status == 413
        ? gateway_error(413, "Request Entity Too Large", "The request body is too large.")
        : status == 503 ? gateway_error(503, "Service Unavailable", std::string(reason))
        : status >= 500
        ? gateway_error(status, "An unexpected error occurred", "")
        : gateway_error(status, std::string(http::reason_phrase(status)), std::string(reason));
    // The head is translated again because the CORS headers depend on its Origin; for a head that
    // could not be parsed it may be missing, and the answer then carries no allowed origin.
    add_cors_headers(m_config, to_request(head), answer);
    return to_response(std::move(answer));
}

void HttpServer::answered(const http::RequestHead& head, const http::Response& response)
{
    // A malformed head can leave the method or target empty; "-" keeps the number of fields in the
    // line constant.
    m_log.record(head.client_address, head.method.empty() ? "-" : head.method,
        head.target.empty() ? "-" : head.target, response.status, response.body.size());
}

Result<int> HttpServer::bind(const std::string& host, int port)
{
    const auto bound = m_server->bind(host, std::to_string(port));
    if (!bound.ok())
        return Result<int>::failure(bound.error());
    return Result<int>::success(bound.value().port);
}

void HttpServer::run()
{
    if (const auto served = m_server->run(); !served.ok())
        std::fprintf(stderr, "vantress-sync: %s\n", served.error().c_str());
    // Every request answered is in the log before the program says it stopped.
    m_log.flush();
}

void HttpServer::stop()
{
    m_server->stop();
}

} // namespace vantress::sync
