#include "HttpServer.h"

#include "../core/AssetRequest.h"
#include "../core/SecurityHeaders.h"
#include "common/Host.h"
#include "common/Text.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <httplib.h>
#include <limits>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantress {

namespace {

    using Clock = std::chrono::steady_clock;

    class FileDescriptor {
    public:
        explicit FileDescriptor(int descriptor = -1)
            : m_descriptor(descriptor)
        {
        }
        FileDescriptor(const FileDescriptor&) = delete;
        FileDescriptor& operator=(const FileDescriptor&) = delete;
        ~FileDescriptor() { reset(); }
        int get() const { return m_descriptor; }
        int release() { return std::exchange(m_descriptor, -1); }
        void reset(int descriptor = -1)
        {
            if (m_descriptor >= 0)
                ::close(m_descriptor);
            m_descriptor = descriptor;
        }

    private:
        int m_descriptor;
    };

    int milliseconds_until(Clock::time_point deadline, std::chrono::milliseconds cap)
    {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), cap).count());
    }

    // A non-blocking socket read through a buffer kept across requests (pipelined requests stay
    // in it), with the server's timeouts on every wait.
    class ConnectionStream final : public httplib::Stream {
    public:
        ConnectionStream(int socket, const ServeLimits& limits)
            : m_socket(socket)
            , m_limits(limits)
        {
        }

        void begin_request() { m_deadline = Clock::now() + m_limits.request_timeout; }
        bool has_buffered() const { return m_begin < m_buffer.size(); }
        std::string_view buffered() const { return std::string_view(m_buffer).substr(m_begin); }
        // Waits (within the read timeout) for a first byte; false on timeout or end of stream.
        bool fill() { return has_buffered() || refill(); }

        bool is_readable() const override
        {
            return has_buffered()
                || wait(POLLIN, milliseconds_until(m_deadline, m_limits.read_timeout));
        }
        bool is_writable() const override
        {
            return wait(POLLOUT, static_cast<int>(m_limits.write_timeout.count()));
        }

        ssize_t read(char* pointer, size_t size) override
        {
            if (!has_buffered() && !refill())
                return -1;
            const size_t taken = std::min(size, m_buffer.size() - m_begin);
            std::memcpy(pointer, m_buffer.data() + m_begin, taken);
            m_begin += taken;
            return static_cast<ssize_t>(taken);
        }

        ssize_t write(const char* pointer, size_t size) override
        {
            while (true) {
                const ssize_t sent = ::send(m_socket, pointer, size, MSG_NOSIGNAL);
                if (sent >= 0)
                    return sent;
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    return -1;
                // A client that stops reading loses its connection after the write timeout.
                if (!is_writable())
                    return -1;
            }
        }

        void get_remote_ip_and_port(std::string& ip, int& port) const override
        {
            describe(::getpeername, ip, port);
        }
        void get_local_ip_and_port(std::string& ip, int& port) const override
        {
            describe(::getsockname, ip, port);
        }
        socket_t socket() const override { return m_socket; }

    private:
        bool wait(short events, int timeout_ms) const
        {
            pollfd entry { m_socket, events, 0 };
            while (true) {
                const int ready = ::poll(&entry, 1, timeout_ms);
                if (ready < 0 && errno == EINTR)
                    continue;
                return ready > 0;
            }
        }

        bool refill()
        {
            m_buffer.resize(16 * 1024);
            m_begin = 0;
            while (true) {
                const ssize_t received = ::recv(m_socket, m_buffer.data(), m_buffer.size(), 0);
                if (received > 0) {
                    m_buffer.resize(static_cast<size_t>(received));
                    return true;
                }
                m_buffer.clear();
                if (received == 0)
                    return false;
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    return false;
                if (!wait(POLLIN, milliseconds_until(m_deadline, m_limits.read_timeout)))
                    return false;
                m_buffer.resize(16 * 1024);
            }
        }

        template <typename Query> void describe(Query query, std::string& ip, int& port) const
        {
            sockaddr_storage address {};
            socklen_t length = sizeof address;
            if (query(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
                return;
            char host[INET6_ADDRSTRLEN] = {};
            if (address.ss_family == AF_INET6) {
                const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
                ::inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
                port = ntohs(v6->sin6_port);
            } else {
                const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
                ::inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
                port = ntohs(v4->sin_port);
            }
            ip = host;
        }

        int m_socket;
        const ServeLimits& m_limits;
        std::string m_buffer;
        size_t m_begin = 0;
        Clock::time_point m_deadline = Clock::now();
    };

    struct Connection {
        Connection(int socket, const ServeLimits& limits)
            : descriptor(socket)
            , stream(socket, limits)
        {
        }
        FileDescriptor descriptor;
        ConnectionStream stream;
        size_t requests = 0;
        Clock::time_point last_active = Clock::now();
        bool busy = false;
    };

    // What the checks of a request's head decided, before any body is read.
    struct Verdict {
        int status = 0;
        std::string message;
        // The request left bytes (a body) unread or unreadable: the connection cannot go on.
        bool close = false;
        // Whether the head was read at all; httplib answers heads it cannot read by itself.
        bool checked = false;
    };

    // Set while a worker answers one request; the request hooks below run on that thread.
    thread_local Verdict t_verdict;

    bool is_address_literal(std::string_view host)
    {
        const std::string text(host);
        in_addr v4;
        in6_addr v6;
        return ::inet_pton(AF_INET, text.c_str(), &v4) == 1
            || ::inet_pton(AF_INET6, text.c_str(), &v6) == 1;
    }

    bool parse_length(std::string_view text, size_t& length)
    {
        if (text.empty() || text.size() > 18
            || text.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        length = std::stoull(std::string(text));
        return true;
    }

    // httplib answers through this subclass: the request hooks it is configured with and its
    // protected per-request entry point.
    class RequestHandler final : public httplib::Server {
    public:
        RequestHandler(const AssetTable& table, const ServeLimits& limits)
            : m_table(table)
            , m_limits(limits)
        {
            set_payload_max_length(limits.max_body_bytes);
            set_keep_alive_max_count(limits.max_requests_per_connection);
            set_keep_alive_timeout(std::max<time_t>(1, limits.idle_timeout.count() / 1000));
            set_pre_routing_handler(
                [this](const httplib::Request& request, httplib::Response& response) {
                    answer(request, response);
                    return HandlerResponse::Handled;
                });
        }

        void serve_on(std::string origin, std::string configured_host)
        {
            m_origin = std::move(origin);
            m_configured_host = lower(configured_host);
        }

        // Answers the next request on `stream`. False when the connection must close.
        bool answer_one(ConnectionStream& stream, bool last_request)
        {
            t_verdict = {};
            stream.begin_request();
            bool closed = false;
            const bool written = process_request(stream, last_request, closed,
                [this](httplib::Request& request) { check(request); });
            return written && !closed && !last_request && t_verdict.checked && !t_verdict.close;
        }

    private:
        // Decides on a request from its head alone. Runs before httplib would read a body.
        void check(httplib::Request& request)
        {
            // Answers go out exactly as the table holds them: no compression, no ranges.
            request.headers.erase("Accept-Encoding");
            request.ranges.clear();
            t_verdict.checked = true;

            const auto refuse = [&](int status, std::string message) {
                t_verdict = { status, std::move(message), true, true };
                request.headers.erase("Connection");
                request.headers.emplace("Connection", "close");
            };

            const size_t lengths = request.get_header_value_count("Content-Length");
            size_t length = 0;
            if (lengths > 1) {
                refuse(400, "more than one Content-Length");
                return;
            }
            if (lengths == 1 && !parse_length(request.get_header_value("Content-Length"), length)) {
                refuse(400, "malformed Content-Length");
                return;
            }
            if (request.has_header("Transfer-Encoding")) {
                refuse(411, "chunked request bodies are not accepted");
                return;
            }
            if (length > m_limits.max_body_bytes) {
                refuse(413, "request body too large");
                return;
            }
            // A small body is not read: answer, then close rather than parse it as a request.
            if (length > 0)
                refuse(0, {});

            if (!request.has_header("Host")) {
                if (request.version != "HTTP/1.0")
                    refuse(400, "missing Host");
                return;
            }
            if (!host_allowed(request.get_header_value("Host")))
                refuse(421, "this server answers only for its own address");
        }

        bool host_allowed(std::string_view value) const
        {
            // A name that is not ours may be rebound to this address by a page elsewhere; address
            // literals and the loopback name cannot.
            const std::string name = host_name(value);
            return !name.empty()
                && (name == "localhost" || name == m_configured_host || is_address_literal(name));
        }

        void answer(const httplib::Request& request, httplib::Response& response)
        {
            for (const auto& [name, value] : hardening_headers())
                response.set_header(name, value);
            response.set_header("Cache-Control", "no-cache");
            if (t_verdict.status != 0) {
                response.status = t_verdict.status;
                response.set_content(t_verdict.message, "text/plain");
                return;
            }
            if (request.method != "GET" && request.method != "HEAD") {
                response.status = 405;
                response.set_content("only GET and HEAD are served", "text/plain");
                return;
            }
            // An absolute-form target ("http://host/path") asks for its path.
            std::string_view target = request.target;
            if (target.starts_with("http://") || target.starts_with("https://")) {
                const auto slash = target.find('/', target.find("//") + 2);
                target = slash == std::string_view::npos ? std::string_view("/")
                                                         : target.substr(slash);
            }
            AssetResponse asset = serve_asset(m_table, target);
            response.status = asset.status;
            response.set_header("Content-Type", asset.content_type);
            response.set_header("Access-Control-Allow-Origin", m_origin);
            response.body = std::move(asset.body);
        }

        const AssetTable& m_table;
        const ServeLimits& m_limits;
        std::string m_origin;
        std::string m_configured_host;
    };

    std::string describe(const sockaddr* address)
    {
        char host[INET6_ADDRSTRLEN] = {};
        if (address->sa_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
            ::inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
            return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6->sin6_port));
        }
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        ::inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        return std::string(host) + ":" + std::to_string(ntohs(v4->sin_port));
    }

    bool is_loopback_address(const sockaddr* address)
    {
        if (address->sa_family == AF_INET)
            return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24)
                == 127;
        if (address->sa_family == AF_INET6) {
            const auto& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
            if (IN6_IS_ADDR_LOOPBACK(&v6))
                return true;
            return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
        }
        return false;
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

struct HttpServer::State {
    State(const AssetTable& table, ServeLimits limits)
        : limits(limits)
        , handler(table, this->limits)
    {
    }

    ServeLimits limits;
    RequestHandler handler;
    FileDescriptor listener;
    FileDescriptor events;
    FileDescriptor wake;
    // Held open so that a connection can still be taken (and closed) when descriptors run out.
    FileDescriptor spare;
    std::atomic<bool> stopping { false };

    std::mutex mutex;
    std::condition_variable ready;
    std::unordered_map<int, std::unique_ptr<Connection>> connections;
    std::deque<Connection*> queue;
    std::vector<std::thread> workers;

    void watch(Connection& connection, int operation)
    {
        epoll_event event {};
        event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
        event.data.fd = connection.descriptor.get();
        ::epoll_ctl(events.get(), operation, connection.descriptor.get(), &event);
    }

    // Under the lock: closes the connection idle the longest. False when every one is busy.
    bool evict_oldest_idle()
    {
        auto oldest = connections.end();
        for (auto entry = connections.begin(); entry != connections.end(); ++entry) {
            if (!entry->second->busy
                && (oldest == connections.end()
                    || entry->second->last_active < oldest->second->last_active))
                oldest = entry;
        }
        if (oldest == connections.end())
            return false;
        connections.erase(oldest);
        return true;
    }

    void take(int socket)
    {
        int one = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(mutex);
        if (connections.size() >= limits.max_connections && !evict_oldest_idle()) {
            ::close(socket);
            return;
        }
        auto connection = std::make_unique<Connection>(socket, limits);
        watch(*connection, EPOLL_CTL_ADD);
        connections.emplace(socket, std::move(connection));
    }

    void accept_all()
    {
        while (true) {
            const int socket
                = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (socket >= 0) {
                take(socket);
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE) {
                // Out of descriptors: make room by closing the longest-idle connection; with
                // none idle, take the waiting connection with the spare descriptor and close it.
                bool evicted;
                {
                    std::lock_guard lock(mutex);
                    evicted = evict_oldest_idle();
                }
                if (!evicted) {
                    spare.reset();
                    ::close(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
                    spare.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
                }
                continue;
            }
            return;
        }
    }

    void dispatch(int socket)
    {
        std::lock_guard lock(mutex);
        const auto found = connections.find(socket);
        if (found == connections.end() || found->second->busy)
            return;
        found->second->busy = true;
        queue.push_back(found->second.get());
        ready.notify_one();
    }

    void sweep_idle()
    {
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        std::erase_if(connections, [&](const auto& entry) {
            return !entry.second->busy && now - entry.second->last_active > limits.idle_timeout;
        });
    }

    void work()
    {
        while (true) {
            Connection* connection;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [&] { return stopping || !queue.empty(); });
                if (stopping)
                    return;
                connection = queue.front();
                queue.pop_front();
            }
            bool keep = false;
            try {
                const bool last = connection->requests + 1 >= limits.max_requests_per_connection;
                keep = connection->stream.fill() && handler.answer_one(connection->stream, last);
            } catch (const std::exception&) {
                keep = false;
            }
            std::lock_guard lock(mutex);
            ++connection->requests;
            if (!keep) {
                connections.erase(connection->descriptor.get());
                continue;
            }
            connection->last_active = Clock::now();
            if (connection->stream.has_buffered()) {
                // A pipelined request is already here.
                queue.push_back(connection);
                ready.notify_one();
            } else {
                connection->busy = false;
                watch(*connection, EPOLL_CTL_MOD);
            }
        }
    }
};

HttpServer::HttpServer(const AssetTable& table, ServeLimits limits)
    : m_state(std::make_unique<State>(table, limits))
{
}

HttpServer::~HttpServer()
{
    stop();
    for (auto& worker : m_state->workers)
        if (worker.joinable())
            worker.join();
}

Result<std::string> HttpServer::bind(const ServeAddress& address, std::FILE* warnings)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
        error != 0)
        return Result<std::string>::failure(
            "cannot resolve " + address.host + ": " + ::gai_strerror(error));
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> results(found, &::freeaddrinfo);

    std::string last_error = "no usable address";
    for (addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
        FileDescriptor listener(::socket(candidate->ai_family,
            candidate->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, candidate->ai_protocol));
        if (listener.get() < 0) {
            last_error = std::strerror(errno);
            continue;
        }
        int one = 1;
        ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The backlog is cut to the system's maximum (net.core.somaxconn), which is what bursts
        // of connections need.
        if (::bind(listener.get(), candidate->ai_addr, candidate->ai_addrlen) < 0
            || ::listen(listener.get(), std::numeric_limits<int>::max()) < 0) {
            last_error = "cannot listen on " + address.host + ":" + address.port + ": "
                + std::strerror(errno);
            continue;
        }
        sockaddr_storage bound {};
        socklen_t bound_length = sizeof bound;
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &bound_length);
        const auto* bound_address = reinterpret_cast<const sockaddr*>(&bound);
        const std::string bound_text = describe(bound_address);
        if (!is_loopback_address(bound_address) && warnings) {
            std::fprintf(warnings,
                "warning: serving on %s, which is not a loopback address: the planner is "
                "reachable from the network, by anyone who can reach this machine\n",
                bound_text.c_str());
            std::fflush(warnings);
        }

        auto& state = *m_state;
        state.events.reset(::epoll_create1(EPOLL_CLOEXEC));
        state.wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        state.spare.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (state.events.get() < 0 || state.wake.get() < 0)
            return Result<std::string>::failure(
                std::string("cannot watch sockets: ") + std::strerror(errno));
        for (const int descriptor : { listener.get(), state.wake.get() }) {
            epoll_event event {};
            event.events = EPOLLIN;
            event.data.fd = descriptor;
            ::epoll_ctl(state.events.get(), EPOLL_CTL_ADD, descriptor, &event);
        }
        state.listener.reset(listener.release());
        state.handler.serve_on("http://" + bound_text, address.host);
        return Result<std::string>::success(bound_text);
    }
    return Result<std::string>::failure(last_error);
}

Result<Unit> HttpServer::run()
{
    auto& state = *m_state;
    if (state.listener.get() < 0)
        return Result<Unit>::failure("not bound");
    try {
        for (size_t index = 0; index < std::max<size_t>(1, state.limits.workers); ++index)
            state.workers.emplace_back([&state] { state.work(); });
    } catch (const std::system_error& error) {
        stop();
        return Result<Unit>::failure(std::string("cannot start workers: ") + error.what());
    }

    std::vector<epoll_event> ready(256);
    auto next_sweep = Clock::now() + std::chrono::seconds(1);
    while (!state.stopping) {
        const int timeout = milliseconds_until(next_sweep, std::chrono::milliseconds(1000));
        const int count = ::epoll_wait(
            state.events.get(), ready.data(), static_cast<int>(ready.size()), timeout);
        if (count < 0 && errno != EINTR)
            return Result<Unit>::failure(
                std::string("waiting for sockets failed: ") + std::strerror(errno));
        for (int index = 0; index < count; ++index) {
            const int descriptor = ready[static_cast<size_t>(index)].data.fd;
            if (descriptor == state.listener.get())
                state.accept_all();
            else if (descriptor != state.wake.get())
                state.dispatch(descriptor);
        }
        if (Clock::now() >= next_sweep) {
            state.sweep_idle();
            next_sweep = Clock::now()
                + std::min<std::chrono::milliseconds>(
                    std::chrono::seconds(1), state.limits.idle_timeout);
        }
    }
    return Result<Unit>::success({});
}

void HttpServer::stop()
{
    auto& state = *m_state;
    {
        std::lock_guard lock(state.mutex);
        state.stopping = true;
    }
    state.ready.notify_all();
    if (state.wake.get() >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(state.wake.get(), &one, sizeof one);
    }
}

} // namespace vantress
