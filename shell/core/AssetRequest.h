#pragma once

#include "AssetTable.h"

#include <string>
#include <string_view>

namespace vantress {

// What the private origin answers for one request.
struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    // The table key that was served; empty when nothing was found.
    std::string key;
};

// The request path reduced for lookup: query and fragment dropped, one trailing "/" dropped,
// percent-decoded with U+FFFD for ill-formed UTF-8.
std::string normalize_request_path(std::string_view raw_path);

// The table key that serves `normalized_path`, trying the path itself, + ".html",
// + "/index.html" and finally "/index.html". Empty when none of them is in the table.
std::string resolve_asset(const AssetTable& table, std::string_view normalized_path);

// Answers one request for `raw_path` (as the web view or an HTTP client sent it).
AssetResponse serve_asset(const AssetTable& table, std::string_view raw_path);

} // namespace vantress
