#include "Server.h"

#include "common/Text.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantress::http {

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

    // Reading at most this much per wake-up keeps one fast sender from starving the others.
    constexpr size_t READ_CHUNK = 64 * 1024;
    constexpr std::string_view CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";

    std::string address_text(const sockaddr* address, bool with_port)
    {
        char host[INET6_ADDRSTRLEN] = {};
        if (address->sa_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
            ::inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
            // An IPv4 client of a dual-stack socket is shown as the IPv4 address it is.
            if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && !with_port)
                return std::string(host).substr(7);
            if (!with_port)
                return host;
            return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6->sin6_port));
        }
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        ::inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        if (!with_port)
            return host;
        return std::string(host) + ":" + std::to_string(ntohs(v4->sin_port));
    }

    int port_of(const sockaddr* address)
    {
        if (address->sa_family == AF_INET6)
            return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
        return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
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

    // Where a connection is. Only the event loop touches a connection, except while it is
    // Working: then only the worker that runs its handler does.
    enum class Phase {
        Head, // waiting for (the rest of) a request head; idle when nothing has arrived
        Body, // the head was admitted; waiting for the rest of the body
        Working, // a worker runs the handler and sends the answer
        Sending, // the answer did not fit the socket at once; the loop sends the rest
        Lingering, // answered and shut for writing; what the client still sends is dropped
    };

    struct Connection {
        Connection(int socket, std::string peer)
            : descriptor(socket)
            , peer(std::move(peer))
        {
        }
        FileDescriptor descriptor;
        std::string peer;
        Phase phase = Phase::Head;
        std::string input; // received and not yet taken as a head or body
        size_t scanned = 0; // bytes of `input` already searched for the head's end
        // An answer being sent: its head (or the whole of a small answer), then its body, sent
        // from the handler's buffer; `sent` counts bytes of both.
        std::string output;
        std::string output_body;
        size_t sent = 0;
        RequestHead head;
        size_t requests = 0;
        // Answers to send before a worker holds this connection again for its next request,
        // and the holds in a row that ran out: each one that runs out doubles the answers
        // skipped (1, 3, 7, then 15), so that a client slow to ask again costs a worker's
        // wake-up on few requests, and one that missed once is held again soon.
        size_t answers_before_hold = 0;
        unsigned holds_missed = 0;
        // The share of ServerLimits::max_body_bytes_in_flight this connection's body holds.
        size_t reserved = 0;
        // The client has shut its sending side: what is buffered is answered, then the end.
        bool ended = false;
        // After the answer in `output`: close (lingering first) rather than wait for more.
        bool close_after = false;
        Clock::time_point phase_started = Clock::now();
        Clock::time_point last_progress = Clock::now();
        Clock::time_point last_active = Clock::now();

        bool idle() const { return phase == Phase::Head && input.empty(); }
    };

    enum class Send { Done, Blocked, Failed };

    // Who runs a request once it has wholly arrived: a worker taking it from the queue, or the
    // worker that is holding the connection and read it.
    enum class Dispatch { Queue, Caller };

    // Where a connection stands after advance(): a whole request for the caller to serve (only
    // with Dispatch::Caller); waiting for more input (armed on the loop, except with
    // Dispatch::Caller, where the caller decides); or out of the caller's hands (queued, being
    // answered from the loop, or closed).
    enum class Advance { Ready, Waiting, Elsewhere };

    // After answering, a worker keeps a kept-alive connection this long for its next request,
    // when other workers are idle: a client asking again at once is then served by the thread
    // that answered it, without the event loop taking the request and waking a worker, which
    // costs two thread wake-ups per request. Past it, or with a partial request, the loop takes
    // the connection back, with its deadlines.
    constexpr auto HOLD_FOR_NEXT_REQUEST = std::chrono::microseconds(2000);
    constexpr unsigned MOST_HOLDS_MISSED = 4;

    // Head and body go out in one call, without copying the body next to the head first.
    Send send_pending(Connection& connection)
    {
        const std::string& head = connection.output;
        const std::string& body = connection.output_body;
        while (connection.sent < head.size() + body.size()) {
            iovec parts[2];
            size_t count = 0;
            if (connection.sent < head.size()) {
                parts[count++] = { const_cast<char*>(head.data()) + connection.sent,
                    head.size() - connection.sent };
                if (!body.empty())
                    parts[count++] = { const_cast<char*>(body.data()), body.size() };
            } else {
                const size_t into = connection.sent - head.size();
                parts[count++] = { const_cast<char*>(body.data()) + into, body.size() - into };
            }
            msghdr message {};
            message.msg_iov = parts;
            message.msg_iovlen = count;
            const ssize_t sent = ::sendmsg(connection.descriptor.get(), &message, MSG_NOSIGNAL);
            if (sent > 0) {
                connection.sent += static_cast<size_t>(sent);
                connection.last_progress = Clock::now();
                continue;
            }
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return Send::Blocked;
            return Send::Failed;
        }
        connection.output.clear();
        // Not kept: an idle connection holds no answer's worth of memory.
        connection.output_body = std::string();
        connection.sent = 0;
        return Send::Done;
    }

} // namespace

struct Server::State {
    State(Handler& handler, ServerLimits limits)
        : handler(handler)
        , limits(limits)
    {
    }

    Handler& handler;
    ServerLimits limits;
    FileDescriptor listener;
    FileDescriptor events;
    FileDescriptor wake;
    // Held open so that a connection can still be taken (and closed) when descriptors run out.
    FileDescriptor spare;
    std::atomic<bool> stopping { false };

    std::mutex mutex;
    std::condition_variable ready;
    std::unordered_map<int, std::unique_ptr<Connection>> connections;
    std::deque<Connection*> work_queue; // admitted requests waiting for a worker
    std::vector<Connection*> returned; // back from a worker with input already buffered
    std::vector<std::thread> workers;
    size_t idle_workers = 0; // waiting for work
    size_t wakes_owed = 0; // requests queued while the mutex is held; see Locked
    size_t body_bytes_in_flight = 0;

    // Holds the mutex; on leaving, wakes a worker for each request queued meanwhile, after
    // unlocking, so that a woken worker does not at once block on the mutex still held here
    // (two more futex calls and a context switch per request).
    class Locked {
    public:
        explicit Locked(State& state)
            : m_state(state)
        {
            m_state.mutex.lock();
        }
        ~Locked()
        {
            const size_t wakes = std::exchange(m_state.wakes_owed, 0);
            m_state.mutex.unlock();
            for (size_t woken = 0; woken < wakes; ++woken)
                m_state.ready.notify_one();
        }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        State& m_state;
    };

    // --- helpers; the caller holds the mutex (through Locked where requests may be queued) ---

    void watch(Connection& connection, uint32_t direction)
    {
        epoll_event event {};
        // Not EPOLLRDHUP while sending: a client that shut its side but still reads would
        // otherwise wake the loop over and over.
        event.events
            = direction | (direction == EPOLLIN ? uint32_t(EPOLLRDHUP) : 0u) | EPOLLONESHOT;
        event.data.fd = connection.descriptor.get();
        ::epoll_ctl(events.get(), EPOLL_CTL_MOD, connection.descriptor.get(), &event);
    }

    void release(Connection& connection)
    {
        body_bytes_in_flight -= connection.reserved;
        connection.reserved = 0;
    }

    void drop(Connection& connection)
    {
        release(connection);
        connections.erase(connection.descriptor.get());
    }

    Clock::time_point deadline(const Connection& connection) const
    {
        switch (connection.phase) {
        case Phase::Head:
            if (connection.input.empty())
                return connection.last_active + limits.idle_timeout;
            return std::min(connection.phase_started + limits.request_timeout,
                connection.last_progress + limits.read_timeout);
        case Phase::Body:
            return std::min(connection.phase_started + limits.body_timeout,
                connection.last_progress + limits.read_timeout);
        case Phase::Sending:
            return connection.last_progress + limits.write_timeout;
        case Phase::Lingering:
            return connection.phase_started + limits.linger_timeout;
        case Phase::Working:
            break;
        }
        return Clock::time_point::max();
    }

    // Closes the connection idle the longest. False when none is idle.
    bool evict_oldest_idle()
    {
        Connection* oldest = nullptr;
        for (const auto& [socket, connection] : connections) {
            if (connection->idle() && (!oldest || connection->last_active < oldest->last_active))
                oldest = connection.get();
        }
        if (!oldest)
            return false;
        drop(*oldest);
        return true;
    }

    void take(int socket, const sockaddr* peer)
    {
        int one = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (connections.size() >= limits.max_connections && !evict_oldest_idle()) {
            ::close(socket);
            return;
        }
        auto connection = std::make_unique<Connection>(socket, address_text(peer, false));
        epoll_event event {};
        event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
        event.data.fd = socket;
        if (::epoll_ctl(events.get(), EPOLL_CTL_ADD, socket, &event) != 0)
            return; // the connection closes as it goes out of scope
        connections.emplace(socket, std::move(connection));
    }

    void accept_all()
    {
        while (true) {
            sockaddr_storage peer {};
            socklen_t length = sizeof peer;
            const int socket = ::accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer),
                &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (socket >= 0) {
                take(socket, reinterpret_cast<const sockaddr*>(&peer));
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE) {
                // Out of descriptors: make room by closing the longest-idle connection; with
                // none idle, take the waiting connection with the spare descriptor and close it.
                if (!evict_oldest_idle()) {
                    spare.reset();
                    ::close(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
                    spare.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
                    return;
                }
                continue;
            }
            return;
        }
    }

    // Queues `response` on a connection the loop holds, and sends what the socket takes now.
    void answer_from_loop(Connection& connection, const Response& response, ConnectionAfter after)
    {
        handler.answered(connection.head, response);
        connection.close_after = after == ConnectionAfter::Close;
        serialize_response(response, after,
            connection.head.method == "HEAD" ? BodyBytes::Omitted : BodyBytes::Included,
            connection.output);
        connection.sent = 0;
        connection.phase = Phase::Sending;
        connection.last_progress = Clock::now();
        continue_sending(connection);
    }

    void refuse(Connection& connection, int status, std::string_view reason)
    {
        if (connection.head.client_address.empty())
            connection.head.client_address = connection.peer;
        Response response = handler.refuse(connection.head, status, reason);
        if (status == 503)
            response.headers.emplace_back("Retry-After", "1");
        answer_from_loop(connection, response, ConnectionAfter::Close);
    }

    void continue_sending(Connection& connection)
    {
        switch (send_pending(connection)) {
        case Send::Failed:
            drop(connection);
            return;
        case Send::Blocked:
            connection.phase = Phase::Sending;
            watch(connection, EPOLLOUT);
            return;
        case Send::Done:
            finish_answer(connection);
            return;
        }
    }

    // The answer has gone out: linger and close, or go on with the next request.
    void finish_answer(Connection& connection)
    {
        connection.last_active = Clock::now();
        if (connection.close_after || (connection.ended && connection.input.empty())) {
            // Closing with unread bytes would reset the connection, and a client still sending
            // would then lose the answer: shut the sending side, drop what still arrives.
            ::shutdown(connection.descriptor.get(), SHUT_WR);
            connection.phase = Phase::Lingering;
            connection.phase_started = Clock::now();
            connection.input.clear();
            connection.input.shrink_to_fit();
            watch(connection, EPOLLIN);
            return;
        }
        connection.phase = Phase::Head;
        connection.head = {};
        connection.scanned = 0;
        connection.phase_started = connection.last_progress = Clock::now();
        advance(connection);
    }

    // Reads what the socket holds (up to `room` more bytes). False when the connection failed.
    bool receive(Connection& connection, size_t room)
    {
        size_t taken = 0;
        while (taken < std::min(room, READ_CHUNK)) {
            const size_t want = std::min(room, READ_CHUNK) - taken;
            const size_t old_size = connection.input.size();
            connection.input.resize(old_size + want);
            const ssize_t received
                = ::recv(connection.descriptor.get(), connection.input.data() + old_size, want, 0);
            connection.input.resize(old_size + std::max<ssize_t>(received, 0));
            if (received > 0) {
                taken += static_cast<size_t>(received);
                connection.last_progress = Clock::now();
                continue;
            }
            if (received == 0) {
                connection.ended = true;
                return true;
            }
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        return true;
    }

    void on_event(Connection& connection, uint32_t flags)
    {
        switch (connection.phase) {
        case Phase::Head:
        case Phase::Body: {
            // Room: the rest of a head, or the rest of a body and a little of what follows it.
            const size_t wanted = connection.phase == Phase::Head
                ? limits.max_head_bytes + 4
                : connection.head.content_length + 4096;
            const size_t room
                = wanted > connection.input.size() ? wanted - connection.input.size() : 0;
            if (room == 0 || !receive(connection, room)) {
                drop(connection);
                return;
            }
            if (connection.phase == Phase::Head && !connection.input.empty()
                && connection.scanned == 0)
                connection.phase_started = Clock::now();
            advance(connection);
            return;
        }
        case Phase::Sending:
            if (flags & (EPOLLERR | EPOLLHUP)) {
                drop(connection);
                return;
            }
            continue_sending(connection);
            return;
        case Phase::Lingering: {
            char discard[16 * 1024];
            // A little per wake-up, so that a client sending fast cannot hold the loop.
            for (size_t dropped = 0; dropped < 16 * sizeof discard;) {
                const ssize_t received
                    = ::recv(connection.descriptor.get(), discard, sizeof discard, 0);
                if (received > 0) {
                    dropped += static_cast<size_t>(received);
                    continue;
                }
                if (received < 0 && errno == EINTR)
                    continue;
                if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    watch(connection, EPOLLIN);
                    return;
                }
                drop(connection);
                return;
            }
            watch(connection, EPOLLIN);
            return;
        }
        case Phase::Working:
            return;
        }
    }

    // Moves a connection on with what it has buffered: parse a head, admit it, take a body,
    // hand the request to a worker (or to the caller); or wait for more.
    Advance advance(Connection& connection, Dispatch dispatch = Dispatch::Queue)
    {
        if (connection.phase == Phase::Head) {
            std::string_view input = connection.input;
            const size_t from = connection.scanned >= 3 ? connection.scanned - 3 : 0;
            // Lines must end in CRLF: a bare line feed is refused at once rather than waited on.
            for (size_t at = input.find('\n', from); at != std::string_view::npos;
                 at = input.find('\n', at + 1)) {
                if (at == 0 || input[at - 1] != '\r') {
                    refuse(connection, 400, "lines must end in CRLF");
                    return Advance::Elsewhere;
                }
            }
            const size_t end = input.find("\r\n\r\n", from);
            if (end == std::string_view::npos) {
                connection.scanned = input.size();
                if (input.size() > limits.max_head_bytes) {
                    refuse(connection, 431, "request head too large");
                    return Advance::Elsewhere;
                }
                return wait_for_input(connection, dispatch);
            }
            if (end > limits.max_head_bytes) {
                refuse(connection, 431, "request head too large");
                return Advance::Elsewhere;
            }
            // A stray blank line between requests is allowed before a request line.
            if (end == 0 && input.starts_with("\r\n")) {
                connection.input.erase(0, 2);
                connection.scanned = 0;
                return advance(connection, dispatch);
            }
            connection.head = {};
            connection.head.client_address = connection.peer;
            const auto error = parse_head(input.substr(0, end), connection.head);
            connection.input.erase(0, end + 4);
            connection.scanned = 0;
            if (error) {
                refuse(connection, error->status, error->reason);
                return Advance::Elsewhere;
            }
            if (connection.head.content_length > limits.max_body_bytes) {
                refuse(connection, 413, "request body too large");
                return Advance::Elsewhere;
            }
            Admission admission = admit(connection.head);
            if (admission.answer) {
                answer_from_loop(connection, *admission.answer, ConnectionAfter::Close);
                return Advance::Elsewhere;
            }
            if (admission.body == Admission::Body::Unread && connection.head.content_length > 0) {
                connection.close_after = true;
                connection.head.content_length = 0;
                connection.input.clear();
            } else {
                connection.close_after = false;
            }
            if (connection.head.content_length > 0) {
                // Bodies held at once are bounded, whoever sends them: past the bound a client
                // is told to come back rather than read.
                if (body_bytes_in_flight + connection.head.content_length
                    > limits.max_body_bytes_in_flight) {
                    refuse(connection, 503, "too many request bodies at once; try again shortly");
                    return Advance::Elsewhere;
                }
                connection.reserved = connection.head.content_length;
                body_bytes_in_flight += connection.reserved;
            }
            connection.phase = Phase::Body;
            connection.phase_started = connection.last_progress = Clock::now();
            if (connection.head.content_length > connection.input.size()) {
                const auto expect = connection.head.header("Expect");
                if (expect && equals_ignoring_case(*expect, "100-continue")) [[maybe_unused]]
                    const auto sent = ::send(connection.descriptor.get(), CONTINUE.data(),
                        CONTINUE.size(), MSG_NOSIGNAL);
            }
        }
        if (connection.phase == Phase::Body) {
            if (connection.input.size() < connection.head.content_length)
                return wait_for_input(connection, dispatch);
            connection.phase = Phase::Working;
            if (dispatch == Dispatch::Caller)
                return Advance::Ready;
            work_queue.push_back(&connection);
            ++wakes_owed;
        }
        return Advance::Elsewhere;
    }

    Advance wait_for_input(Connection& connection, Dispatch dispatch = Dispatch::Queue)
    {
        if (connection.ended) {
            drop(connection);
            return Advance::Elsewhere;
        }
        if (dispatch == Dispatch::Queue)
            watch(connection, EPOLLIN);
        return Advance::Waiting;
    }

    // The handler's admission; a throw refuses the request rather than ending the loop.
    Admission admit(const RequestHead& head)
    {
        try {
            return handler.admit(head);
        } catch (const std::exception&) {
            Admission refused;
            refused.answer = handler.refuse(head, 500, "the request could not be answered");
            return refused;
        }
    }

    void sweep()
    {
        const auto now = Clock::now();
        std::erase_if(connections, [&](const auto& entry) {
            if (entry.second->phase == Phase::Working || now < deadline(*entry.second))
                return false;
            release(*entry.second);
            return true;
        });
    }

    // --- workers ---

    void work()
    {
        while (true) {
            Connection* connection;
            {
                std::unique_lock lock(mutex);
                ++idle_workers;
                ready.wait(lock, [&] { return stopping || !work_queue.empty(); });
                --idle_workers;
                if (work_queue.empty())
                    return;
                connection = work_queue.front();
                work_queue.pop_front();
            }
            while (connection && serve(*connection) == Held::Yes)
                connection = next_request(*connection);
        }
    }

    enum class Held { Yes, No };

    // Whether a worker that has just answered may keep its connection for the next request:
    // only while others are idle to take what the loop queues meanwhile. The caller holds the
    // mutex.
    bool may_hold(Connection& connection) const
    {
        if (stopping || connection.ended || !work_queue.empty() || idle_workers == 0)
            return false;
        if (connection.answers_before_hold > 0) {
            --connection.answers_before_hold;
            return false;
        }
        return true;
    }

    // Waits up to `left` for the socket to become readable (or to report its end or an error).
    static bool wait_readable(const Connection& connection, Clock::duration left)
    {
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left);
        const timespec timeout { static_cast<time_t>(nanoseconds.count() / 1'000'000'000),
            static_cast<long>(nanoseconds.count() % 1'000'000'000) };
        pollfd watched { connection.descriptor.get(), POLLIN | POLLRDHUP, 0 };
        return ::ppoll(&watched, 1, &timeout, nullptr) > 0;
    }

    // A connection this worker holds after answering: reads its next request for up to
    // HOLD_FOR_NEXT_REQUEST and returns it whole for the caller to serve, or hands the
    // connection back to the loop (nullptr) when nothing whole arrives in time, when the request
    // was answered from its head, or when the connection ended. While held, the connection is
    // Working, so the loop, its sweeps and evictions leave it alone.
    Connection* next_request(Connection& connection)
    {
        const auto until = Clock::now() + HOLD_FOR_NEXT_REQUEST;
        Phase waiting_for = Phase::Head;
        // A pipelined request may be buffered already.
        bool unread_input = !connection.input.empty();
        while (true) {
            if (unread_input) {
                Locked lock(*this);
                connection.phase = waiting_for;
                switch (advance(connection, Dispatch::Caller)) {
                case Advance::Ready:
                    connection.holds_missed = 0;
                    return &connection;
                case Advance::Elsewhere:
                    return nullptr;
                case Advance::Waiting:
                    break;
                }
                waiting_for = connection.phase;
                connection.phase = Phase::Working;
            }
            const auto left = until - Clock::now();
            if (stopping || left <= Clock::duration::zero() || !wait_readable(connection, left)) {
                Locked lock(*this);
                if (connection.input.empty()) {
                    connection.holds_missed
                        = std::min(connection.holds_missed + 1, MOST_HOLDS_MISSED);
                    connection.answers_before_hold = (size_t(1) << connection.holds_missed) - 1;
                }
                connection.phase = waiting_for;
                wait_for_input(connection);
                return nullptr;
            }
            const size_t wanted = waiting_for == Phase::Head
                ? limits.max_head_bytes + 4
                : connection.head.content_length + 4096;
            const size_t room
                = wanted > connection.input.size() ? wanted - connection.input.size() : 0;
            const bool head_starts = waiting_for == Phase::Head && connection.input.empty();
            if (room == 0 || !receive(connection, room)) {
                Locked lock(*this);
                drop(connection);
                return nullptr;
            }
            // The whole-head deadline counts from the head's first byte, as on the loop.
            if (head_starts && !connection.input.empty())
                connection.phase_started = Clock::now();
            unread_input = true;
        }
    }

    // Runs the handler on a whole request and sends its answer. Held::Yes: the answer is out and
    // the connection stays with this worker for its next request (next_request()); otherwise the
    // loop takes the connection back, for what the socket does not take at once and for the
    // next request.
    Held serve(Connection& connection)
    {
        const RequestHead& head = connection.head;
        std::string body;
        if (connection.input.size() == head.content_length) {
            body = std::move(connection.input);
            connection.input.clear();
        } else {
            body = connection.input.substr(0, head.content_length);
            connection.input.erase(0, head.content_length);
        }
        Response response;
        try {
            response = handler.handle(head, std::move(body));
        } catch (const std::exception&) {
            response = handler.refuse(head, 500, "the request could not be answered");
        }
        handler.answered(head, response);
        ++connection.requests;
        connection.close_after = connection.close_after || connection.ended || head.wants_close()
            || stopping || connection.requests >= limits.max_requests_per_connection;
        serialize_response_head(response,
            connection.close_after ? ConnectionAfter::Close : ConnectionAfter::KeepOpen,
            connection.output);
        if (head.method != "HEAD")
            connection.output_body = std::move(response.body);
        connection.sent = 0;
        const Send sent = send_pending(connection);

        Locked lock(*this);
        release(connection);
        switch (sent) {
        case Send::Failed:
            drop(connection);
            return Held::No;
        case Send::Blocked:
            connection.phase = Phase::Sending;
            watch(connection, EPOLLOUT);
            return Held::No;
        case Send::Done:
            break;
        }
        if (!connection.close_after) {
            connection.head = {};
            connection.scanned = 0;
            connection.last_active = connection.phase_started = connection.last_progress
                = Clock::now();
            // A client that asks again at once is served by this worker (the connection stays
            // Working meanwhile).
            if (may_hold(connection))
                return Held::Yes;
            if (connection.input.empty()) {
                // Back to waiting for the next request, without waking the loop.
                connection.phase = Phase::Head;
                watch(connection, EPOLLIN);
                return Held::No;
            }
        }
        connection.phase = Phase::Sending; // nothing left to send: the loop finishes it
        returned.push_back(&connection);
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake.get(), &one, sizeof one);
        return Held::No;
    }
};

Server::Server(Handler& handler, ServerLimits limits)
    : m_state(std::make_unique<State>(handler, limits))
{
}

Server::~Server()
{
    stop();
    for (auto& worker : m_state->workers)
        if (worker.joinable())
            worker.join();
}

Result<BoundAddress> Server::bind(const std::string& host, const std::string& port)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); error != 0)
        return Result<BoundAddress>::failure(
            "cannot resolve " + host + ": " + ::gai_strerror(error));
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
            last_error = "cannot listen on " + host + ":" + port + ": " + std::strerror(errno);
            continue;
        }
        sockaddr_storage bound {};
        socklen_t bound_length = sizeof bound;
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &bound_length);
        const auto* bound_address = reinterpret_cast<const sockaddr*>(&bound);

        auto& state = *m_state;
        state.events.reset(::epoll_create1(EPOLL_CLOEXEC));
        state.wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        state.spare.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (state.events.get() < 0 || state.wake.get() < 0)
            return Result<BoundAddress>::failure(
                std::string("cannot watch sockets: ") + std::strerror(errno));
        for (const int descriptor : { listener.get(), state.wake.get() }) {
            epoll_event event {};
            event.events = EPOLLIN;
            event.data.fd = descriptor;
            ::epoll_ctl(state.events.get(), EPOLL_CTL_ADD, descriptor, &event);
        }
        state.listener.reset(listener.release());
        return Result<BoundAddress>::success({ address_text(bound_address, true),
            port_of(bound_address), is_loopback_address(bound_address) });
    }
    return Result<BoundAddress>::failure(last_error);
}

Result<Unit> Server::run()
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

    // Timeouts are checked a few times within the shortest of them.
    const auto shortest = std::min(
        { state.limits.read_timeout, state.limits.write_timeout, state.limits.request_timeout,
            state.limits.body_timeout, state.limits.idle_timeout, state.limits.linger_timeout });
    const auto sweep_every = std::clamp<std::chrono::milliseconds>(
        shortest / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));

    Result<Unit> outcome = Result<Unit>::success({});
    std::vector<epoll_event> ready(256);
    auto next_sweep = Clock::now() + sweep_every;
    while (!state.stopping) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(next_sweep - Clock::now());
        const int count = ::epoll_wait(state.events.get(), ready.data(),
            static_cast<int>(ready.size()),
            static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), sweep_every).count()));
        if (count < 0 && errno != EINTR) {
            outcome = Result<Unit>::failure(
                std::string("waiting for sockets failed: ") + std::strerror(errno));
            break;
        }
        State::Locked lock(state);
        for (int index = 0; index < count; ++index) {
            const epoll_event& event = ready[static_cast<size_t>(index)];
            const int descriptor = event.data.fd;
            if (descriptor == state.listener.get()) {
                state.accept_all();
            } else if (descriptor == state.wake.get()) {
                uint64_t wakes;
                [[maybe_unused]] const auto read = ::read(state.wake.get(), &wakes, sizeof wakes);
            } else if (const auto found = state.connections.find(descriptor);
                       found != state.connections.end()) {
                state.on_event(*found->second, event.events);
            }
        }
        // Back from workers with more to do: a request already buffered, or a close.
        for (Connection* connection : std::exchange(state.returned, {}))
            state.finish_answer(*connection);
        if (Clock::now() >= next_sweep) {
            state.sweep();
            next_sweep = Clock::now() + sweep_every;
        }
    }

    {
        std::lock_guard lock(state.mutex);
        state.stopping = true;
    }
    state.ready.notify_all();
    for (auto& worker : state.workers)
        worker.join();
    state.workers.clear();
    std::lock_guard lock(state.mutex);
    state.connections.clear();
    state.work_queue.clear();
    state.returned.clear();
    return outcome;
}

void Server::stop()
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

} // namespace vantress::http
