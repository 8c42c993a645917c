/*
 * Turns the configured sync URL into the response headers: the URL is cut down to its origin,
 * which widens only the connect-src part of a policy otherwise limited to 'self' or 'none'. An
 * empty or rejected URL leaves connections at 'self'.
 */
#include "SecurityHeaders.h"

#include "common/Text.h"

#include <cctype>

#ifndef VANTRESS_SYNC_URL
#define VANTRESS_SYNC_URL ""
#endif

namespace vantress {

std::string_view configured_sync_url()
{
    return VANTRESS_SYNC_URL;
}

std::string url_origin(std::string_view url)
{
    const std::string lowered = lower(url.substr(0, url.find("://")));
    // Without "://" the scheme above is the whole text, so a bare "https" passes the name test;
    // the npos check must reject it before 3 is added below.
    if ((lowered != "http" && lowered != "https") || url.find("://") == std::string_view::npos)
        return {};
    const auto rest = url.substr(url.find("://") + 3);
    const auto authority = rest.substr(0, rest.find_first_of("/?#"));
    // A policy source cannot carry credentials, spaces or separators.
    if (authority.empty() || authority.find_first_of("@ ;,'\"\t\r\n") != std::string_view::npos)
        return {};
    return lowered + "://" + std::string(authority);
}

std::string content_security_policy(std::string_view sync_url)
{
    std::string connect = "'self'";
    if (const auto origin = url_origin(sync_url); !origin.empty()) {
        connect += " " + origin;
        // The sync client's live updates use the WebSocket form of the same address.
        connect
            += (origin.starts_with("https:") ? " wss" : " ws") + origin.substr(origin.find(':'));
    }
    return "default-src 'self'; script-src 'self'; style-src 'self'; font-src 'self'; "
           "img-src 'self'; connect-src "
        + connect
        + "; frame-src 'none'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
}

std::vector<std::pair<std::string, std::string>> hardening_headers()
{
    return {
        { "X-Content-Type-Options", "nosniff" },
        { "Content-Security-Policy", content_security_policy(configured_sync_url()) },
    };
}

} // namespace vantress
