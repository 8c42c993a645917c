#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantress::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A request line and its header fields, as they arrived; the body comes separately, once the
// handler has seen the head and let it be read.
struct RequestHead {
    std::string method;
    std::string target; // as sent: not decoded, query included
    std::string version; // "HTTP/1.1" or "HTTP/1.0"
    Headers headers; // in order; names as sent, values without surrounding blanks
    // From Content-Length (0 when absent).
    size_t content_length = 0;
    // The peer's address (IPv4 or IPv6 text), whatever a header says.
    std::string client_address;

    // The first value of a header field, its name compared without regard to case.
    std::optional<std::string_view> header(std::string_view name) const;
    size_t header_count(std::string_view name) const;
    // Whether the client asked for the connection to end after this request.
    bool wants_close() const;
};

struct Response {
    int status = 200;
    // Content-Length and Connection are the front end's: it writes them itself.
    Headers headers;
    std::string body;
};

// Why a head was not accepted, as a status and a short reason in plain words.
struct HeadError {
    int status;
    std::string reason;
};

// Parses a head (everything before the blank line, CRLF line ends) into `head`. Checks the
// framing too: at most one well-formed Content-Length, no Transfer-Encoding (bodies must say
// their length), Host present in HTTP/1.1.
std::optional<HeadError> parse_head(std::string_view text, RequestHead& head);

// "OK", "Not Found", …; "Unknown" for a code without a phrase here.
std::string_view reason_phrase(int status);

enum class ConnectionAfter { KeepOpen, Close };

// The status line, the handler's headers, Content-Length, Connection and (unless `body` is
// Omitted, as for HEAD) the body.
enum class BodyBytes { Included, Omitted };
void serialize_response(
    const Response& response, ConnectionAfter after, BodyBytes body, std::string& out);
// The same without the body, for sending the body from where it is.
void serialize_response_head(const Response& response, ConnectionAfter after, std::string& out);

} // namespace vantress::http
