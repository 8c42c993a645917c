#include "HttpServer.h"

#include "../core/AssetRequest.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

namespace vantress {

namespace {

    constexpr size_t MAX_HEADER_BYTES = 64 * 1024;
    constexpr int IDLE_SECONDS = 30;

    class FileDescriptor {
    public:
        explicit FileDescriptor(int descriptor = -1)
            : m_descriptor(descriptor)
        {
        }
        FileDescriptor(const FileDescriptor&) = delete;
        FileDescriptor& operator=(const FileDescriptor&) = delete;
        ~FileDescriptor()
        {
            if (m_descriptor >= 0)
                ::close(m_descriptor);
        }
        int get() const { return m_descriptor; }

    private:
        int m_descriptor;
    };

    bool send_all(int socket, std::string_view data)
    {
        while (!data.empty()) {
            const ssize_t sent = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            data.remove_prefix(static_cast<size_t>(sent));
        }
        return true;
    }

    bool send_all_parts(int socket, std::string_view head, std::string_view body)
    {
        while (!head.empty() || !body.empty()) {
            iovec parts[2] = {
                { const_cast<char*>(head.data()), head.size() },
                { const_cast<char*>(body.data()), body.size() },
            };
            msghdr message {};
            message.msg_iov = head.empty() ? parts + 1 : parts;
            message.msg_iovlen = head.empty() ? 1 : 2;
            const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            size_t remaining = static_cast<size_t>(sent);
            const size_t from_head = std::min(remaining, head.size());
            head.remove_prefix(from_head);
            remaining -= from_head;
            body.remove_prefix(remaining);
        }
        return true;
    }

    std::string lower(std::string_view text)
    {
        std::string out(text);
        for (auto& character : out)
            character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
        return out;
    }

    std::string_view trim(std::string_view text)
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
            text.remove_suffix(1);
        return text;
    }

    std::string simple_response(
        int status, std::string_view reason, std::string_view body, bool keep_alive)
    {
        std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
        out += "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size())
            + "\r\n";
        out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        out += body;
        return out;
    }

    // One connection: requests are answered in order until the client closes or goes idle.
    void serve_connection(const AssetTable& table, const std::string& origin, int socket)
    {
        FileDescriptor connection(socket);
        timeval idle { IDLE_SECONDS, 0 };
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
        int one = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

        std::string buffer;
        char chunk[16 * 1024];
        while (true) {
            size_t header_end;
            while ((header_end = buffer.find("\r\n\r\n")) == std::string::npos) {
                if (buffer.size() > MAX_HEADER_BYTES) {
                    send_all(socket,
                        simple_response(431, "Request Header Fields Too Large",
                            "request header too large", false));
                    return;
                }
                const ssize_t received = ::recv(socket, chunk, sizeof chunk, 0);
                if (received < 0 && errno == EINTR)
                    continue;
                if (received <= 0)
                    return;
                buffer.append(chunk, static_cast<size_t>(received));
            }
            if (header_end > MAX_HEADER_BYTES) {
                send_all(socket,
                    simple_response(
                        431, "Request Header Fields Too Large", "request header too large", false));
                return;
            }
            const std::string head = buffer.substr(0, header_end);
            buffer.erase(0, header_end + 4);

            const auto line_end = head.find("\r\n");
            const std::string_view request_line = std::string_view(head).substr(0, line_end);
            const auto first_space = request_line.find(' ');
            const auto second_space = request_line.find(
                ' ', first_space == std::string_view::npos ? 0 : first_space + 1);
            if (first_space == std::string_view::npos || second_space == std::string_view::npos) {
                send_all(
                    socket, simple_response(400, "Bad Request", "malformed request line", false));
                return;
            }
            const std::string_view method = request_line.substr(0, first_space);
            std::string_view target
                = request_line.substr(first_space + 1, second_space - first_space - 1);
            const std::string_view version = request_line.substr(second_space + 1);

            bool keep_alive = version == "HTTP/1.1";
            size_t content_length = 0;
            bool chunked = false;
            size_t position = line_end == std::string::npos ? head.size() : line_end + 2;
            while (position < head.size()) {
                auto next = head.find("\r\n", position);
                if (next == std::string::npos)
                    next = head.size();
                const std::string_view line
                    = std::string_view(head).substr(position, next - position);
                position = next + 2;
                const auto colon = line.find(':');
                if (colon == std::string_view::npos)
                    continue;
                const std::string name = lower(trim(line.substr(0, colon)));
                const std::string value = lower(trim(line.substr(colon + 1)));
                if (name == "connection")
                    keep_alive = value.find("close") == std::string::npos
                        && (keep_alive || value.find("keep-alive") != std::string::npos);
                else if (name == "content-length")
                    content_length = std::strtoull(value.c_str(), nullptr, 10);
                else if (name == "transfer-encoding")
                    chunked = true;
            }
            if (chunked) {
                send_all(socket,
                    simple_response(
                        411, "Length Required", "chunked request bodies are not accepted", false));
                return;
            }
            // A body is never needed; read past it so the next request on this connection parses.
            while (buffer.size() < content_length) {
                const ssize_t received = ::recv(socket, chunk, sizeof chunk, 0);
                if (received < 0 && errno == EINTR)
                    continue;
                if (received <= 0)
                    return;
                buffer.append(chunk, static_cast<size_t>(received));
            }
            buffer.erase(0, content_length);

            const bool head_only = method == "HEAD";
            if (method != "GET" && !head_only) {
                if (!send_all(socket,
                        simple_response(
                            405, "Method Not Allowed", "only GET and HEAD are served", keep_alive))
                    || !keep_alive)
                    return;
                continue;
            }
            // An absolute-form target ("http://host/path") asks for its path.
            if (target.starts_with("http://") || target.starts_with("https://")) {
                const auto slash = target.find('/', target.find("//") + 2);
                target = slash == std::string_view::npos ? std::string_view("/")
                                                         : target.substr(slash);
            }

            const AssetResponse response = serve_asset(table, target);
            std::string out = "HTTP/1.1 " + std::to_string(response.status)
                + (response.status == 200 ? " OK" : " Internal Server Error") + "\r\n";
            out += "Content-Type: " + response.content_type + "\r\n";
            out += "Access-Control-Allow-Origin: " + origin + "\r\n";
            out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
            out += "Cache-Control: no-cache\r\n";
            out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
            // Headers and body go out in one call without copying the body.
            const bool sent
                = head_only ? send_all(socket, out) : send_all_parts(socket, out, response.body);
            if (!sent || !keep_alive)
                return;
        }
    }

    std::string describe(const sockaddr* address)
    {
        char host[INET6_ADDRSTRLEN] = {};
        unsigned port = 0;
        if (address->sa_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
            ::inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
            port = ntohs(v6->sin6_port);
            return "[" + std::string(host) + "]:" + std::to_string(port);
        }
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        ::inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        port = ntohs(v4->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }

} // namespace

Result<ServeAddress> parse_serve_address(std::string_view text)
{
    ServeAddress address { "127.0.0.1", "" };
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return Result<ServeAddress>::failure(
                "bad address " + std::string(text) + " (expected [IPv6]:PORT)");
        address.host = std::string(text.substr(1, close - 1));
        address.port = std::string(text.substr(close + 2));
    } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        address.host = std::string(text.substr(0, colon));
        address.port = std::string(text.substr(colon + 1));
    } else {
        address.port = std::string(text);
    }
    const bool numeric_port = !address.port.empty() && address.port.size() <= 5
        && address.port.find_first_not_of("0123456789") == std::string::npos
        && std::stoul(address.port) <= 65535;
    if (address.host.empty() || !numeric_port)
        return Result<ServeAddress>::failure(
            "bad address " + std::string(text) + " (expected HOST:PORT)");
    return Result<ServeAddress>::success(std::move(address));
}

Result<Unit> serve_http(
    const AssetTable& table, const ServeAddress& address, void (*on_listening)(const std::string&))
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
        error != 0)
        return Result<Unit>::failure(
            "cannot resolve " + address.host + ": " + ::gai_strerror(error));
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> results(found, &::freeaddrinfo);

    std::string last_error = "no usable address";
    for (addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
        FileDescriptor listener(::socket(
            candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol));
        if (listener.get() < 0) {
            last_error = std::strerror(errno);
            continue;
        }
        int one = 1;
        ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(listener.get(), candidate->ai_addr, candidate->ai_addrlen) < 0
            || ::listen(listener.get(), 64) < 0) {
            last_error = "cannot listen on " + address.host + ":" + address.port + ": "
                + std::strerror(errno);
            continue;
        }
        sockaddr_storage bound {};
        socklen_t bound_length = sizeof bound;
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &bound_length);
        const std::string bound_text = describe(reinterpret_cast<const sockaddr*>(&bound));
        const std::string origin = "http://" + bound_text;
        if (on_listening)
            on_listening(bound_text);

        while (true) {
            const int client = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno == EMFILE || errno == ENFILE) {
                    // Out of descriptors: let open connections finish before accepting again.
                    ::usleep(50'000);
                    continue;
                }
                return Result<Unit>::failure(std::string("accept failed: ") + std::strerror(errno));
            }
            // The table is read-only and the handler keeps no state, so connections share it
            // freely.
            std::thread([&table, origin, client] {
                serve_connection(table, origin, client);
            }).detach();
        }
    }
    return Result<Unit>::failure(last_error);
}

} // namespace vantress
