/*
 * Reduces a Host header to its bare name and decides whether a name or address literal means
 * loopback, by parsing text alone and without any lookup.
 */
#include "Host.h"

#include "Text.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace vantress {

std::string host_name(std::string_view host_header)
{
    if (host_header.starts_with('[')) {
        const auto close = host_header.find(']');
        return close == std::string_view::npos ? std::string()
                                               : lower(host_header.substr(1, close - 1));
    }
    return lower(host_header.substr(0, host_header.find(':')));
}

bool is_loopback_host(std::string_view host)
{
    std::string name = lower(host);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    if (name == "localhost")
        return true;
    in_addr v4 {};
    // inet_pton takes only the full dotted form, so a short form such as "127.1" counts as a name
    // and gets false.
    if (::inet_pton(AF_INET, name.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    // A mapped address keeps its IPv4 part in bytes 12 to 15, so byte 12 is the 127 of
    // ::ffff:127.0.0.1.
    if (::inet_pton(AF_INET6, name.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    return false;
}

} // namespace vantress
