/*
 * Chooses the address a browser returns to after signing in. A request that parses as a URL and is
 * at most 2048 characters long passes on the site's own origin or on an allow-list pattern;
 * otherwise the site address is used. glob_match tests a pattern by recursing on what is left of
 * both strings.
 */
#include "RedirectPolicy.h"

#include "UrlText.h"

namespace vantress::oidc {

namespace {

    bool is_separator(char character)
    {
        return character == '.' || character == '/';
    }

    std::string without_fragment(std::string_view url)
    {
        return std::string(url.substr(0, url.find('#')));
    }

} // namespace

bool glob_match(std::string_view pattern, std::string_view text)
{
    if (pattern.empty())
        return text.empty();
    // Must come before the single-star case, which would take the first star alone and stop at
    // separators.
    if (pattern.starts_with("**")) {
        const std::string_view rest = pattern.substr(2);
        for (size_t skip = 0; skip <= text.size(); ++skip) {
            if (glob_match(rest, text.substr(skip)))
                return true;
        }
        return false;
    }
    if (pattern[0] == '*') {
        const std::string_view rest = pattern.substr(1);
        for (size_t skip = 0; skip <= text.size(); ++skip) {
            // Tried before the separator test, so the star can end just before a separator: "*.a"
            // matches "x.a" at skip 1, but "x.y.a" fails there.
            if (glob_match(rest, text.substr(skip)))
                return true;
            if (skip < text.size() && is_separator(text[skip]))
                return false;
        }
        return false;
    }
    if (text.empty())
        return false;
    if (pattern[0] == '?' ? is_separator(text[0]) : pattern[0] != text[0])
        return false;
    return glob_match(pattern.substr(1), text.substr(1));
}

std::string RedirectPolicy::resolve(std::string_view requested) const
{
    const auto origin = url_origin(requested);
    if (!origin || requested.size() > 2048)
        return without_fragment(site_url);
    const auto site = url_origin(site_url);
    if (site && site->scheme == origin->scheme && site->host == origin->host
        && site->port == origin->port)
        return without_fragment(requested);
    for (const auto& pattern : allow_list) {
        if (glob_match(pattern, requested))
            return without_fragment(requested);
    }
    return without_fragment(site_url);
}

} // namespace vantress::oidc
