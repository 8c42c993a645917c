/*
 * Adapts the asset table to the shared HTTP front end. parse_serve_address splits the user's text
 * into host and port, bind() opens the listener and then tells the handler its origin and
 * configured host, and run() answers until stop(). In the handler, admit() checks the Host header,
 * while handle() checks the method, cuts the target down to a path and lets serve_asset choose the
 * answer. bind() has to come before run(), because the origin header and the host check use what
 * it stores.
 */
#include "HttpServer.h"

#include "../core/AssetRequest.h"
#include "../core/SecurityHeaders.h"
#include "common/Host.h"
#include "common/Text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <utility>

namespace vantress {

namespace {

    bool is_address_literal(std::string_view host)
    {
        const std::string text(host);
        in_addr v4;
        in6_addr v6;
        return ::inet_pton(AF_INET, text.c_str(), &v4) == 1
            || ::inet_pton(AF_INET6, text.c_str(), &v6) == 1;
    }

    // Answers from the asset table: GET and HEAD only, for this server's own address names.
    class AssetHandler final : public http::Handler {
    public:
        explicit AssetHandler(const AssetTable& table)
            : m_table(table)
        {
        }

        // Called by bind() after the listener is open, since the origin contains the address that
        // was really bound.
        void serve_on(std::string origin, std::string configured_host)
        {
            m_origin = std::move(origin);
            m_configured_host = lower(configured_host);
        }

        http::Admission admit(const http::RequestHead& head) override
        {
            http::Admission admission;
            // An HTTP/1.0 request may leave Host out; the front end refuses HTTP/1.1 without it.
            if (const auto host = head.header("Host"); host && !host_allowed(*host)) {
                admission.answer
                    = refuse(head, 421, "this server answers only for its own address");
                return admission;
            }
            // A small body is not read: answer, then close rather than parse it as a request.
            admission.body = http::Admission::Body::Unread;
            return admission;
        }

        http::Response handle(const http::RequestHead& head, std::string) override
        {
            if (head.method != "GET" && head.method != "HEAD")
                return refuse(head, 405, "only GET and HEAD are served");
            // An absolute-form target ("http://host/path") asks for its path.
            std::string_view target = head.target;
            if (target.starts_with("http://") || target.starts_with("https://")) {
                const auto slash = target.find('/', target.find("//") + 2);
                target = slash == std::string_view::npos ? std::string_view("/")
                                                         : target.substr(slash);
            }
            // The query and percent escapes are still in the target here; serve_asset removes and
            // decodes them.
            AssetResponse asset = serve_asset(m_table, target);
            http::Response response = with_headers(asset.status);
            // Answers go out exactly as the table holds them: no compression, no ranges.
            response.headers.emplace_back("Content-Type", asset.content_type);
            // Names this server's own origin, so a browser does not let scripts from another
            // origin read the answer.
            response.headers.emplace_back("Access-Control-Allow-Origin", m_origin);
            response.body = std::move(asset.body);
            return response;
        }

        http::Response refuse(
            const http::RequestHead&, int status, std::string_view reason) override
        {
            http::Response response = with_headers(status);
            response.headers.emplace_back("Content-Type", "text/plain");
            response.body = reason;
            return response;
        }

    private:
        static http::Response with_headers(int status)
        {
            http::Response response;
            response.status = status;
            // This assignment replaces the whole list, so it must come before anything is
            // appended. "no-cache" lets a browser keep a copy but makes it ask again before using
            // it.
            response.headers = hardening_headers();
            response.headers.emplace_back("Cache-Control", "no-cache");
            return response;
        }

        bool host_allowed(std::string_view value) const
        {
            // A name that is not ours may be rebound to this address by a page elsewhere; address
            // literals and the loopback name cannot.
            const std::string name = host_name(value);
            // The empty test is needed on its own: until serve_on() runs, m_configured_host is
            // empty too and would equal an empty name.
            return !name.empty()
                && (name == "localhost" || name == m_configured_host || is_address_literal(name));
        }

        // Held by reference, so the table must outlive the handler and the HttpServer that owns
        // it.
        const AssetTable& m_table;
        std::string m_origin;
        std::string m_configured_host;
    };

} // namespace

// The last colon outside brackets separates host and port. "localhost:8080" gives both parts,
// "8080" keeps the default host, and ":8080" is refused because its host is empty.
Result<ServeAddress> parse_serve_address(std::string_view text)
{
    ServeAddress address { "127.0.0.1", "" };
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return Result<ServeAddress>::failure(
                "bad address " + std::string(text) + " (expected [IPv6]:PORT)");
        // For "[::1]:8080" the bracket closes at 4, so the host is the 3 characters from 1, "::1",
        // and the port starts at 6, after the colon.
        address.host = std::string(text.substr(1, close - 1));
        address.port = std::string(text.substr(close + 2));
    } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        address.host = std::string(text.substr(0, colon));
        address.port = std::string(text.substr(colon + 1));
    } else {
        address.port = std::string(text);
    }
    // The order matters: std::stoul throws on empty or non-numeric text, so the length and digit
    // tests come first. "65535" passes and "65536" does not; "0" is accepted.
    const bool numeric_port = !address.port.empty() && address.port.size() <= 5
        && address.port.find_first_not_of("0123456789") == std::string::npos
        && std::stoul(address.port) <= 65535;
    if (address.host.empty() || !numeric_port)
        return Result<ServeAddress>::failure(
            "bad address " + std::string(text) + " (expected HOST:PORT)");
    return Result<ServeAddress>::success(std::move(address));
}

struct HttpServer::State {
    State(const AssetTable& table, ServeLimits limits)
        : handler(table)
        , server(handler, limits)
    {
    }

    // Declared before the server, which is constructed with it. Members are destroyed in reverse
    // order, so the handler is still there while the server goes away.
    AssetHandler handler;
    http::Server server;
};

HttpServer::HttpServer(const AssetTable& table, ServeLimits limits)
    : m_state(std::make_unique<State>(table, limits))
{
}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
HttpServer::~HttpServer() = default;

Result<std::string> HttpServer::bind(const ServeAddress& address, std::FILE* warnings)
{
    const auto bound = m_state->server.bind(address.host, address.port);
    if (!bound.ok())
        return Result<std::string>::failure(bound.error());
    if (!bound.value().loopback && warnings) {
        std::fprintf(warnings,
            "warning: serving on %s, which is not a loopback address: the planner is "
            "reachable from the network, by anyone who can reach this machine\n",
            bound.value().text.c_str());
        std::fflush(warnings);
    }
    // The origin uses the bound address, but the host check gets the name as configured, so a
    // server started under a host name still answers to that name.
    m_state->handler.serve_on("http://" + bound.value().text, address.host);
    return Result<std::string>::success(bound.value().text);
}

Result<Unit> HttpServer::run()
{
    return m_state->server.run();
}

void HttpServer::stop()
{
    m_state->server.stop();
}

} // namespace vantress
