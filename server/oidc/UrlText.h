#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantress::oidc {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded escaping: letters, digits and "-_.~" stay, a space becomes
// "+", every other byte "%XX".
std::string form_escape(std::string_view text);

// "a=1&b=2" in the given order.
std::string form_encode(const FormFields& fields);

struct UrlOrigin {
    std::string scheme; // lower case
    std::string host; // lower case, IPv6 literals keep their brackets
    std::string port; // the scheme's default when the URL names none
};

// The origin of an absolute URL, or nothing when the text is not one (no scheme, no host, white
// space or control characters anywhere, a port that is not a number).
std::optional<UrlOrigin> url_origin(std::string_view url);

} // namespace vantress::oidc
