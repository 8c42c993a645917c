#pragma once

#include "../Config.h"
#include "../auth/AuthService.h"
#include "../http/Clock.h"
#include "../http/Http.h"
#include "../mail/Mailer.h"
#include "../rest/AppStateTable.h"
#include "../store/Store.h"

#include <functional>
#include <map>
#include <memory>

namespace vantress::sync {

using RouteHandler = std::function<HttpResponse(const HttpRequest&)>;

// Whether a route sits behind the gateway's API key check (sign-in callbacks and health checks
// come from browsers and monitors that carry no key).
enum class ApiKey { Required, NotRequired };

// CORS headers for one answer: the allowed origin reflected (or "*"), Vary and the exposed
// headers. Added to every answer, errors included, so the browser lets the client read them.
void add_cors_headers(const Config& config, const HttpRequest& request, HttpResponse& response);
HttpResponse preflight(const Config& config, const HttpRequest& request);
HttpResponse gateway_error(int status, const std::string& message, const std::string& hint);

// The whole service as one request → response function: the gateway (API key, CORS), the auth
// routes, the table and the development mailbox. The socket server only adapts to it.
class Service {
public:
    Service(const Config& config, Store& store, std::unique_ptr<Mailer> mailer, Clock clock);

    HttpResponse handle(const HttpRequest& request);

    // The answer a request gets from its head alone (no body yet: `body_bytes` is the length it
    // announces), or nothing when its body may be read and the request handled: the UTF-8, Host,
    // body size and API key checks that handle() makes first, CORS headers included.
    std::optional<HttpResponse> admit(const HttpRequest& head, size_t body_bytes) const;

    // Adds a route (another sign-in flow, for instance).
    void add_route(
        const std::string& method, const std::string& path, RouteHandler handler, ApiKey api_key);

    AuthService& auth() { return m_auth; }
    DevelopmentMailbox* mailbox() { return m_mailbox; }

private:
    struct Route {
        RouteHandler handler;
        ApiKey api_key;
    };
    HttpResponse route(const HttpRequest& request);
    std::optional<HttpResponse> screen(const HttpRequest& request, size_t body_bytes) const;
    std::optional<HttpResponse> check_api_key(const HttpRequest& request) const;
    HttpResponse read_mailbox(const HttpRequest& request);

    const Config& m_config;
    std::unique_ptr<Mailer> m_mailer;
    DevelopmentMailbox* m_mailbox = nullptr;
    AuthService m_auth;
    AppStateTable m_table;
    std::map<std::pair<std::string, std::string>, Route> m_routes;
};

} // namespace vantress::sync
