#include "UrlText.h"
#include "common/Text.h"

#include <algorithm>
#include <cctype>

namespace vantress::oidc {

std::string form_escape(std::string_view text)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char character : text) {
        // Unsigned, because isalnum is undefined for negative values and the shift below must give
        // an index from 0 to 15. A "/" is 0x2F and becomes "%2F".
        const auto byte = static_cast<unsigned char>(character);
        if (std::isalnum(byte) || character == '-' || character == '_' || character == '.'
            || character == '~')
            escaped += character;
        else if (character == ' ')
            escaped += '+';
        else {
            escaped += '%';
            escaped += HEX[byte >> 4];
            escaped += HEX[byte & 15];
        }
    }
    return escaped;
}

std::string form_encode(const FormFields& fields)
{
    std::string encoded;
    for (const auto& [name, value] : fields) {
        if (!encoded.empty())
            encoded += '&';
        encoded += form_escape(name);
        encoded += '=';
        encoded += form_escape(value);
    }
    return encoded;
}

namespace {

} // namespace

std::optional<UrlOrigin> url_origin(std::string_view url)
{
    // Browsers read a backslash as a slash and drop tabs and line breaks, so a text with these
    // could name a different host there than here.
    if (std::any_of(url.begin(), url.end(), [](unsigned char character) {
            return character <= 0x20 || character == 0x7f || character == '\\';
        }))
        return std::nullopt;
    const size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0)
        return std::nullopt;
    const std::string scheme = lower(url.substr(0, scheme_end));
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))
        || !std::all_of(scheme.begin(), scheme.end(), [](unsigned char character) {
               return std::isalnum(character) || character == '+' || character == '-'
                   || character == '.';
           }))
        return std::nullopt;
    std::string_view authority = url.substr(scheme_end + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // Whatever stands before the last "@" is user information, not the host.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    std::string_view host = authority;
    std::string_view port;
    // In "[::1]:8080" the colons inside the brackets belong to the address; only one right after
    // the bracket starts a port.
    if (authority.starts_with('[')) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(0, close + 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return std::nullopt;
            port = rest.substr(1);
        }
    } else if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty() || !std::all_of(port.begin(), port.end(), [](unsigned char character) {
            return std::isdigit(character);
        }))
        return std::nullopt;
    UrlOrigin origin { scheme, lower(host), std::string(port) };
    // Schemes other than http and https keep an empty port.
    if (origin.port.empty())
        origin.port = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
    return origin;
}

} // namespace vantress::oidc
