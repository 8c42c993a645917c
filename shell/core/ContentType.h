#pragma once

#include <optional>
#include <string_view>

namespace vantress {

// The type of a recognised binary file signature, or nothing (text or unknown bytes).
std::optional<std::string_view> sniff_content_type(std::string_view bytes);

// The type named by the last "."-separated part of `path`; "text/html" when it names nothing known.
std::string_view content_type_for_extension(std::string_view path);

// The Content-Type of an asset served for `request_path`: the signature first (never for ".svg"
// paths), then the request path's extension.
std::string_view content_type_for(std::string_view request_path, std::string_view bytes);

} // namespace vantress
