/*
 * Holds the lookups and small constructors that handlers use on requests and responses, and the
 * parser for query strings. Request headers live in a multimap ordered without regard to case,
 * while response headers are a plain list in which set_header() keeps one entry per name. Lookups
 * return nullopt for a missing name, which callers can tell from an empty value.
 */
#include "Http.h"

#include "common/PercentDecode.h"

#include <algorithm>
#include <cctype>

namespace vantress::sync {

bool CaseInsensitiveLess::operator()(const std::string& left, const std::string& right) const
{
    // The parameters are unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
        [](unsigned char a, unsigned char b) { return std::tolower(a) < std::tolower(b); });
}

std::optional<std::string> HttpRequest::header(const std::string& name) const
{
    const auto found = headers.find(name);
    if (found == headers.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> HttpRequest::query_value(const std::string& name) const
{
    for (const auto& [key, value] : query) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

void HttpResponse::set_header(const std::string& name, std::string value)
{
    const CaseInsensitiveLess less;
    for (auto& [key, existing] : headers) {
        // Names are equal when neither sorts before the other, so "content-type" replaces
        // "Content-Type" and keeps the old spelling.
        if (!less(key, name) && !less(name, key)) {
            existing = std::move(value);
            return;
        }
    }
    headers.emplace_back(name, std::move(value));
}

std::optional<std::string> HttpResponse::header(const std::string& name) const
{
    const CaseInsensitiveLess less;
    for (const auto& [key, value] : headers) {
        if (!less(key, name) && !less(name, key))
            return value;
    }
    return std::nullopt;
}

HttpResponse HttpResponse::json(int status, std::string body)
{
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    response.set_header("Content-Type", "application/json; charset=utf-8");
    return response;
}

HttpResponse HttpResponse::empty(int status)
{
    HttpResponse response;
    response.status = status;
    return response;
}

std::vector<std::pair<std::string, std::string>> parse_query(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    // For "a=1&b" (size 5) start goes 0, 4, 6 and the loop ends; empty parts, as in "a&&b", are
    // skipped.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(start, end - start);
        if (!part.empty()) {
            // Splitting comes before decoding, so an encoded "=" or "&" stays in its value;
            // "a=b=c" gives "a" and "b=c".
            const size_t equals = part.find('=');
            if (equals == std::string::npos)
                pairs.emplace_back(percent_decode(part, PlusSign::Space), "");
            else
                pairs.emplace_back(percent_decode(part.substr(0, equals), PlusSign::Space),
                    percent_decode(part.substr(equals + 1), PlusSign::Space));
        }
        start = end + 1;
    }
    return pairs;
}

} // namespace vantress::sync
