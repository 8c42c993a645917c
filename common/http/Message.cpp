/*
 * Parses the text of an HTTP/1.x request head into a RequestHead and writes responses back out as
 * bytes. parse_head() checks the request line first, then each field, and last the rules that need
 * all fields together, such as the body's length and Host. Field names and connection options are
 * compared without regard to case throughout. Nothing here touches a socket: the caller finds the
 * end of the head, and the serializers append to a string it supplies.
 */
#include "Message.h"

#include "common/Text.h"

#include <charconv>

namespace vantress::http {

namespace {
    constexpr size_t MAX_HEADER_FIELDS = 100;

    bool is_token_character(unsigned char byte)
    {
        if (byte >= '0' && byte <= '9')
            return true;
        // Setting bit 0x20 folds upper case onto lower case, so one range covers both. Bytes from
        // 0x80 up keep their high bit and fall outside it.
        if ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z')
            return true;
        switch (byte) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~':
            return true;
        default:
            return false;
        }
    }

    bool is_token(std::string_view text)
    {
        if (text.empty())
            return false;
        for (const char character : text)
            if (!is_token_character(static_cast<unsigned char>(character)))
                return false;
        return true;
    }

    // Visible ASCII and anything past it (obs-text); no space or control character.
    bool is_target(std::string_view text)
    {
        if (text.empty())
            return false;
        for (const char character : text) {
            const auto byte = static_cast<unsigned char>(character);
            if (byte <= 0x20 || byte == 0x7f)
                return false;
        }
        return true;
    }

    std::string_view trim(std::string_view text)
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        return text;
    }

    // Compares whole elements of a comma-separated list: "keep-alive, Close" contains "close", but
    // "closed" does not.
    bool has_token(std::string_view list, std::string_view token)
    {
        while (!list.empty()) {
            const size_t comma = list.find(',');
            if (equals_ignoring_case(trim(list.substr(0, comma)), token))
                return true;
            if (comma == std::string_view::npos)
                break;
            list.remove_prefix(comma + 1);
        }
        return false;
    }
}

// The view points into `headers`, so it must not be used after the fields are changed or the head
// is reset.
std::optional<std::string_view> RequestHead::header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (equals_ignoring_case(key, name))
            return std::string_view(value);
    return std::nullopt;
}

size_t RequestHead::header_count(std::string_view name) const
{
    size_t count = 0;
    for (const auto& entry : headers)
        count += equals_ignoring_case(entry.first, name);
    return count;
}

bool RequestHead::wants_close() const
{
    const auto connection = header("Connection");
    if (version == "HTTP/1.0")
        return !connection || !has_token(*connection, "keep-alive");
    return connection && has_token(*connection, "close");
}

// Returns nullopt on success. Fields are appended to `head.headers`, so pass a fresh head: old
// fields would count towards the limit and the duplicate checks. After an error the head may be
// partly filled.
std::optional<HeadError> parse_head(std::string_view text, RequestHead& head)
{
    const size_t line_end = text.find("\r\n");
    const std::string_view line = text.substr(0, line_end);
    const size_t first_space = line.find(' ');
    const size_t second_space
        = first_space == std::string_view::npos ? first_space : line.find(' ', first_space + 1);
    if (second_space == std::string_view::npos)
        return HeadError { 400, "malformed request line" };
    const std::string_view method = line.substr(0, first_space);
    const std::string_view target = line.substr(first_space + 1, second_space - first_space - 1);
    // The version is everything after the second space, so "GET /a b HTTP/1.1" yields "b HTTP/1.1"
    // and is refused below.
    const std::string_view version = line.substr(second_space + 1);
    if (!is_token(method) || !is_target(target))
        return HeadError { 400, "malformed request line" };
    // "HTTP/2.0" is answered with 505, as a version not spoken; text that does not start with
    // "HTTP/" gets 400.
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return HeadError { version.starts_with("HTTP/") ? 505 : 400,
            "only HTTP/1.1 and HTTP/1.0 are spoken here" };
    head.method = method;
    head.target = target;
    head.version = version;

    std::string_view rest
        = line_end == std::string_view::npos ? std::string_view() : text.substr(line_end + 2);
    while (!rest.empty()) {
        const size_t end = rest.find("\r\n");
        const std::string_view field = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        // A line folded onto the one before it (obsolete) is refused rather than guessed at.
        const size_t colon = field.find(':');
        // A folded line starts with a blank, which is no token character, so this test catches it.
        // It also refuses a blank before the colon, as in "Host : a".
        if (colon == std::string_view::npos || !is_token(field.substr(0, colon)))
            return HeadError { 400, "malformed header field" };
        const std::string_view value = trim(field.substr(colon + 1));
        for (const char character : value) {
            const auto byte = static_cast<unsigned char>(character);
            // Fields are split only at CRLF, so a lone carriage return or line feed would still be
            // inside the value; it is refused here. Bytes from 0x80 up pass.
            if ((byte < 0x20 && byte != '\t') || byte == 0x7f)
                return HeadError { 400, "control character in a header field" };
        }
        // Tested before adding, so the hundredth field is accepted and the next one refused.
        if (head.headers.size() >= MAX_HEADER_FIELDS)
            return HeadError { 431, "too many header fields" };
        head.headers.emplace_back(field.substr(0, colon), value);
    }

    // With this field refused whatever its value, Content-Length alone decides where the body
    // ends.
    if (head.header("Transfer-Encoding"))
        return HeadError { 411, "chunked request bodies are not accepted; send Content-Length" };
    const size_t lengths = head.header_count("Content-Length");
    // Two fields are refused even when their values agree.
    if (lengths > 1)
        return HeadError { 400, "more than one Content-Length" };
    head.content_length = 0;
    if (lengths == 1) {
        const std::string_view length = *head.header("Content-Length");
        const auto parsed
            = std::from_chars(length.data(), length.data() + length.size(), head.content_length);
        // from_chars stops quietly at the first character it cannot use, reading "12, 12" as 12,
        // so the end pointer must have reached the end of the text. Eighteen digits stay well
        // below the limit of a 64-bit size_t, which leaves callers room to add to the length.
        if (length.empty() || length.size() > 18 || parsed.ec != std::errc()
            || parsed.ptr != length.data() + length.size()
            || length.find_first_not_of("0123456789") != std::string_view::npos)
            return HeadError { 400, "malformed Content-Length" };
    }
    if (head.version == "HTTP/1.1" && !head.header("Host"))
        return HeadError { 400, "missing Host" };
    return std::nullopt;
}

std::string_view reason_phrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 421:
        return "Misdirected Request";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Unknown";
    }
}

// Appends to `out` without clearing it. With the body omitted, Content-Length still gives the full
// size of `response.body`.
void serialize_response(
    const Response& response, ConnectionAfter after, BodyBytes body, std::string& out)
{
    out.reserve(out.size() + 64 + (body == BodyBytes::Included ? response.body.size() : 0));
    serialize_response_head(response, after, out);
    if (body == BodyBytes::Included)
        out += response.body;
}

void serialize_response_head(const Response& response, ConnectionAfter after, std::string& out)
{
    size_t size = 64;
    // The 4 counts the ": " and the line end of each field; the starting 64 is a rough allowance
    // for the other lines, and the string grows if that falls short.
    for (const auto& [name, value] : response.headers)
        size += name.size() + value.size() + 4;
    out.reserve(out.size() + size);
    out += "HTTP/1.1 ";
    out += std::to_string(response.status);
    out += ' ';
    out += reason_phrase(response.status);
    out += "\r\n";
    for (const auto& [name, value] : response.headers) {
        // Both fields are written below from the real body size and `after`; copying the handler's
        // as well could send two that disagree.
        if (equals_ignoring_case(name, "Content-Length")
            || equals_ignoring_case(name, "Connection"))
            continue;
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    // 1xx, 204 and 304 answers carry no body and no length.
    if (response.status >= 200 && response.status != 204 && response.status != 304) {
        // The size is read from `response.body` now, so a caller that sends the body separately
        // must move it out only after this call.
        out += "Content-Length: ";
        out += std::to_string(response.body.size());
        out += "\r\n";
    }
    // The second CRLF is the blank line that ends the head, so this field must stay last: whatever
    // is appended next is read as the body.
    out += after == ConnectionAfter::Close ? "Connection: close\r\n\r\n"
                                           : "Connection: keep-alive\r\n\r\n";
}

} // namespace vantress::http
