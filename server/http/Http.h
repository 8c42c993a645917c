#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantress::sync {

// Header names compare without regard to case, as HTTP says.
struct CaseInsensitiveLess {
    bool operator()(const std::string& left, const std::string& right) const;
};

using HeaderMap = std::multimap<std::string, std::string, CaseInsensitiveLess>;

// One request as the handlers see it: no sockets, so every endpoint can be driven from a test.
struct HttpRequest {
    std::string method;
    std::string path; // decoded, without the query string
    std::vector<std::pair<std::string, std::string>> query; // decoded, in order
    HeaderMap headers;
    std::string body;
    std::string client_address;

    std::optional<std::string> header(const std::string& name) const;
    std::optional<std::string> query_value(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    void set_header(const std::string& name, std::string value);
    std::optional<std::string> header(const std::string& name) const;

    static HttpResponse json(int status, std::string body);
    static HttpResponse empty(int status);
};

// Splits "a=1&b=%20x+y" into decoded pairs (URLSearchParams rules: "+" is a space).
std::vector<std::pair<std::string, std::string>> parse_query(const std::string& text);

} // namespace vantress::sync
