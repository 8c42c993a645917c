#include "AssetRequest.h"

#include "ContentType.h"
#include "common/PercentDecode.h"

#include <array>

namespace vantress {

std::string normalize_request_path(std::string_view raw_path)
{
    const auto cut = raw_path.find_first_of("?#");
    auto path = raw_path.substr(0, cut);
    if (path.ends_with('/'))
        path.remove_suffix(1);
    return percent_decode_lossy(path);
}

std::string resolve_asset(const AssetTable& table, std::string_view normalized_path)
{
    std::string candidate = normalized_path.empty() ? "index.html" : std::string(normalized_path);
    if (!normalized_path.empty() && candidate.front() == '/')
        candidate.erase(0, 1);
    const std::array attempts { candidate, candidate + ".html", candidate + "/index.html",
        std::string("index.html") };
    for (const auto& attempt : attempts) {
        const std::string key = "/" + attempt;
        if (table.find(key))
            return key;
    }
    return {};
}

AssetResponse serve_asset(const AssetTable& table, std::string_view raw_path)
{
    const std::string path = normalize_request_path(raw_path);
    AssetResponse response;
    response.key = resolve_asset(table, path);
    const Asset* asset = response.key.empty() ? nullptr : table.find(response.key);
    if (!asset) {
        response.status = 500;
        response.content_type = "text/plain";
        response.body = "asset not found: " + path;
        response.key.clear();
        return response;
    }
    // Decompressed on every request: the table is the only copy kept in memory.
    auto bytes = brotli_decompress(asset->compressed, asset->size);
    if (!bytes.ok()) {
        response.status = 500;
        response.content_type = "text/plain";
        response.body = "asset " + response.key + " is unreadable: " + bytes.error();
        return response;
    }
    response.body = std::move(bytes.value());
    response.content_type = std::string(content_type_for(path, response.body));
    return response;
}

} // namespace vantress
