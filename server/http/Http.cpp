#include "Http.h"

#include <algorithm>
#include <cctype>

namespace vantress::sync {

bool CaseInsensitiveLess::operator()(const std::string& left, const std::string& right) const
{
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

namespace {
    int hex_value(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
}

std::string percent_decode(const std::string& text, bool plus_is_space)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(plus_is_space && c == '+' ? ' ' : c);
    }
    return out;
}

std::string percent_encode(const std::string& text)
{
    static const char* HEX = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 15]);
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> parse_query(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(start, end - start);
        if (!part.empty()) {
            const size_t equals = part.find('=');
            if (equals == std::string::npos)
                pairs.emplace_back(percent_decode(part, true), "");
            else
                pairs.emplace_back(percent_decode(part.substr(0, equals), true),
                    percent_decode(part.substr(equals + 1), true));
        }
        start = end + 1;
    }
    return pairs;
}

} // namespace vantress::sync
