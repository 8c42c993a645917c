#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantress::oidc {

// Where a sign-in may send the browser back to: the site's own origin, or an address matching one
// of the allow-list's patterns. In a pattern "*" matches any run of characters without "." or
// "/", "**" any run at all and "?" one character that is not "." or "/".
struct RedirectPolicy {
    std::string site_url;
    std::vector<std::string> allow_list;

    // `requested` when it is allowed, else the site address. A fragment is dropped either way:
    // the answer's tokens go there.
    std::string resolve(std::string_view requested) const;
};

bool glob_match(std::string_view pattern, std::string_view text);

} // namespace vantress::oidc
