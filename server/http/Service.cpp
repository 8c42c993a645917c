/*
 * Takes a request through the checks, the route table and the CORS headers, and turns exceptions
 * into a 500 answer. admit() runs the checks on the head alone; handle() runs them again with the
 * real body before it calls a handler, so it does not depend on admit() having been called. Both
 * rely on screen(), which keeps their verdicts alike. Routes are keyed by method and exact path,
 * and HEAD borrows the GET route and loses its body at the end.
 */
#include "Service.h"

#include "../auth/Crypto.h"
#include "common/Host.h"
#include "common/PercentDecode.h"
#include "common/Text.h"

#include <iostream>
#include <nlohmann/json.hpp>

namespace vantress::sync {

using nlohmann::json;

namespace {
    // Browser scripts can read only a few basic headers of a cross-origin answer unless the others
    // are named here.
    constexpr const char* EXPOSED_HEADERS
        = "X-Supabase-Api-Version, Content-Range, Preference-Applied, Retry-After, x-sb-error-code";

    // Returns true only for an exact match of the whole origin, including scheme and port; a "*"
    // entry does not count as a match but is reported through `any`.
    bool origin_allowed(const Config& config, const std::string& origin, bool& any)
    {
        any = false;
        for (const auto& allowed : config.allowed_origins) {
            if (allowed == "*")
                any = true;
            else if (allowed == origin)
                return true;
        }
        return false;
    }
}

void add_cors_headers(const Config& config, const HttpRequest& request, HttpResponse& response)
{
    const std::string origin = request.header("Origin").value_or("");
    bool any = false;
    // A request without an Origin skips the list, so `any` stays false and no allow header is
    // sent, even if "*" is configured.
    if (!origin.empty() && origin_allowed(config, origin, any)) {
        response.set_header("Access-Control-Allow-Origin", origin);
    } else if (any) {
        response.set_header("Access-Control-Allow-Origin", "*");
    }
    // Vary goes out on refusals too: a shared cache could otherwise hand an answer without the
    // allow header to an origin that is allowed.
    if (!any)
        response.set_header("Vary", "Origin");
    response.set_header("Access-Control-Expose-Headers", EXPOSED_HEADERS);
}

HttpResponse preflight(const Config& config, const HttpRequest& request)
{
    HttpResponse response = HttpResponse::empty(204);
    add_cors_headers(config, request, response);
    // A refused origin still gets 204, but without the allow headers, and the browser then blocks
    // the real request.
    if (response.header("Access-Control-Allow-Origin")) {
        response.set_header(
            "Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
        // The headers the browser asks for are granted as they stand, so a new client header needs
        // no change here.
        if (const auto requested = request.header("Access-Control-Request-Headers"))
            response.set_header("Access-Control-Allow-Headers", *requested);
        // 86400 seconds is one day; browsers may apply a lower cap of their own.
        response.set_header("Access-Control-Max-Age", "86400");
    }
    return response;
}

// The texts must be valid UTF-8, because dump() throws on anything else. An empty hint leaves the
// field out altogether.
HttpResponse gateway_error(int status, const std::string& message, const std::string& hint)
{
    json body = { { "message", message } };
    if (!hint.empty())
        body["hint"] = hint;
    return HttpResponse::json(status, body.dump());
}

// Members are initialised in the order of their declaration: m_mailer takes ownership first, then
// m_mailbox and m_auth use it. The mailer must not be null, since it is dereferenced here.
// m_mailbox is a borrowed pointer and stays null for any other kind of mailer.
Service::Service(const Config& config, Store& store, std::unique_ptr<Mailer> mailer, Clock clock)
    : m_config(config)
    , m_mailer(std::move(mailer))
    , m_mailbox(dynamic_cast<DevelopmentMailbox*>(m_mailer.get()))
    , m_auth(config, store, *m_mailer, clock)
    , m_table(store, m_auth, config)
{
    add_route(
        "POST", "/auth/v1/otp", [this](const HttpRequest& r) { return m_auth.send_code(r); },
        ApiKey::Required);
    add_route(
        "POST", "/auth/v1/verify", [this](const HttpRequest& r) { return m_auth.verify(r); },
        ApiKey::NotRequired);
    add_route(
        "POST", "/auth/v1/token", [this](const HttpRequest& r) { return m_auth.token(r); },
        ApiKey::Required);
    add_route(
        "POST", "/auth/v1/logout", [this](const HttpRequest& r) { return m_auth.logout(r); },
        ApiKey::Required);
    add_route(
        "GET", "/auth/v1/user", [this](const HttpRequest& r) { return m_auth.user(r); },
        ApiKey::Required);
    add_route(
        "GET", "/rest/v1/app_state", [this](const HttpRequest& r) { return m_table.select(r); },
        ApiKey::Required);
    add_route(
        "POST", "/rest/v1/app_state", [this](const HttpRequest& r) { return m_table.upsert(r); },
        ApiKey::Required);
    add_route(
        "PATCH", "/rest/v1/app_state", [this](const HttpRequest& r) { return m_table.update(r); },
        ApiKey::Required);
    add_route(
        "GET", "/health",
        [](const HttpRequest&) {
            return HttpResponse::json(200, R"({"name":"vantress-sync","status":"ok"})");
        },
        ApiKey::NotRequired);
    add_route(
        "GET", "/auth/v1/health",
        [](const HttpRequest&) {
            return HttpResponse::json(200, R"({"name":"vantress-sync","status":"ok"})");
        },
        ApiKey::NotRequired);
    // The route exists only with a development mailbox, which is why read_mailbox() can use
    // m_mailbox without a null check.
    if (m_mailbox)
        add_route(
            "GET", "/dev/mailbox", [this](const HttpRequest& r) { return read_mailbox(r); },
            ApiKey::NotRequired);
}

void Service::add_route(
    const std::string& method, const std::string& path, RouteHandler handler, ApiKey api_key)
{
    // Adding the same method and path again replaces the earlier route. The map has no lock, so
    // routes belong in place before requests are served.
    m_routes[{ method, path }] = Route { std::move(handler), api_key };
}

std::optional<HttpResponse> Service::check_api_key(const HttpRequest& request) const
{
    // The header wins over the query parameter: a header that is present but empty is refused
    // without a look at the query.
    auto key = request.header("apikey");
    if (!key)
        key = request.query_value("apikey");
    if (!key || key->empty())
        return gateway_error(401, "No API key found in request",
            "No `apikey` request header or url param was found.");
    // With no keys configured the loop finds nothing and every key is refused.
    for (const auto& accepted : m_config.publishable_keys) {
        if (constant_time_equal(accepted, *key))
            return std::nullopt;
    }
    return gateway_error(
        401, "Invalid API key", "Double check your Supabase `anon` or `service_role` API key.");
}

HttpResponse Service::read_mailbox(const HttpRequest& request)
{
    // The address is lowercased because the mailbox looks it up by exact text; without an `email`
    // parameter the empty string is looked up.
    const std::string email = lower(request.query_value("email").value_or(""));
    json messages = json::array();
    for (const auto& message : m_mailbox->messages_for(email)) {
        messages.push_back({ { "to", message.to }, { "subject", message.subject },
            { "body", message.body }, { "code", message.code }, { "sent_at", message.sent_at } });
    }
    return HttpResponse::json(200, json { { "messages", messages } }.dump());
}

// The first failing check decides the answer: path and query encoding, Host, body size, then API
// key. A request that is too large and has no key therefore gets 413, not 401.
std::optional<HttpResponse> Service::screen(const HttpRequest& request, size_t body_bytes) const
{
    // Handlers may quote what they were asked for in their answers, which must be UTF-8.
    bool readable = is_valid_utf8(request.path);
    for (const auto& [name, value] : request.query)
        readable = readable && is_valid_utf8(name) && is_valid_utf8(value);
    if (!readable)
        return gateway_error(400, "Bad Request",
            "The request's path or query string is not valid UTF-8 once percent-decoded.");
    // A page elsewhere can rebind its own name to 127.0.0.1; such requests carry that name.
    if (request.path.starts_with("/dev/")
        && !is_loopback_host(host_name(request.header("Host").value_or(""))))
        return gateway_error(421, "Misdirected Request",
            "The development endpoints answer only to a loopback address such as 127.0.0.1.");
    const size_t limit = request.path == "/rest/v1/app_state" ? m_config.max_table_body_bytes
                                                              : m_config.max_body_bytes;
    if (body_bytes > limit)
        return gateway_error(413, "Request Entity Too Large", "The request body is too large.");
    const std::string method = request.method == "HEAD" ? "GET" : request.method;
    const auto found = m_routes.find({ method, request.path });
    // A request without a route needs a key if its path is under the auth or rest prefix, so it
    // gets 401 before any 404 or 405. GET /auth/v1/verify needs one, for example, although the
    // POST route there does not.
    const bool keyed = found != m_routes.end()
        ? found->second.api_key == ApiKey::Required
        : request.path.starts_with("/auth/v1/") || request.path.starts_with("/rest/v1/");
    if (keyed)
        return check_api_key(request);
    return std::nullopt;
}

std::optional<HttpResponse> Service::admit(const HttpRequest& head, size_t body_bytes) const
{
    // Preflights are answered without a key; they carry no body worth reading.
    auto refused = head.method == "OPTIONS"
        ? (body_bytes > m_config.max_body_bytes ? std::optional(
               gateway_error(413, "Request Entity Too Large", "The request body is too large."))
                                                : std::nullopt)
        : screen(head, body_bytes);
    if (!refused)
        return std::nullopt;
    if (head.method == "HEAD")
        refused->body.clear();
    add_cors_headers(m_config, head, *refused);
    return refused;
}

// OPTIONS is answered before screen(), for any path, because browsers send preflights without the
// API key.
HttpResponse Service::route(const HttpRequest& request)
{
    if (request.method == "OPTIONS")
        return preflight(m_config, request);
    // The size is now that of the body actually received, not the announced one.
    if (auto refused = screen(request, request.body.size()))
        return *refused;
    const std::string method = request.method == "HEAD" ? "GET" : request.method;
    const auto found = m_routes.find({ method, request.path });
    if (found != m_routes.end())
        return found->second.handler(request);

    const bool auth = request.path.starts_with("/auth/v1/");
    const bool rest = request.path.starts_with("/rest/v1/");
    // A path registered under some other method gives 405 below, an unknown one 404. Each prefix
    // words these errors in the format its clients expect.
    bool known_path = false;
    for (const auto& [key, route] : m_routes)
        known_path = known_path || key.second == request.path;
    if (rest) {
        // The prefix "/rest/v1/" is 9 characters long, so "/rest/v1/notes" names the table
        // "notes".
        const std::string table = request.path.substr(9);
        if (known_path)
            return rest_error(405, "PGRST117", "Unsupported HTTP method: " + request.method);
        return rest_error(
            404, "PGRST205", "Could not find the table 'public." + table + "' in the schema cache");
    }
    if (auth) {
        if (known_path)
            return auth_error_response(
                request, { 405, "method_not_allowed", "Method Not Allowed" });
        return auth_error_response(request, { 404, "not_found", "Not Found" });
    }
    if (known_path)
        return gateway_error(405, "Method Not Allowed", "");
    return gateway_error(404, "no Route matched with those values", "");
}

HttpResponse Service::handle(const HttpRequest& request)
{
    HttpResponse response;
    try {
        response = route(request);
    } catch (const std::exception& error) {
        // The one place exceptions become answers. Handlers return their refusals as values; what
        // still throws is the database (Store reports a failed statement, a full disk or a lost
        // file as std::runtime_error) and the JSON library. The reason goes to the operator's log;
        // the client gets a plain 500 and nothing of the request is half done, because every
        // write runs in a transaction that a throw rolls back.
        std::cerr << "error: " << request.method << ' ' << request.path << ": " << error.what()
                  << std::endl;
        // This runs outside the try block, so the text is fixed and cannot make dump() throw on
        // bad UTF-8.
        response = gateway_error(500, "An unexpected error occurred", "");
    }
    if (request.method == "HEAD")
        response.body.clear();
    // Added after the catch so that a 500 carries the headers too. A preflight already has them;
    // set_header() replaces them rather than adding a second copy.
    add_cors_headers(m_config, request, response);
    return response;
}

} // namespace vantress::sync
