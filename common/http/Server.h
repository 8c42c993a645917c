#pragma once

#include "Message.h"
#include "common/Result.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace vantress::http {

// The bounds of the front end. Waiting costs no thread: one event loop holds every connection
// until a whole request head has arrived, and the body until it has all arrived; a worker runs
// only the handler.
struct ServerLimits {
    // Threads running handlers.
    size_t workers = 8;
    // Open connections at most; past it the longest-idle connection makes room for a new one.
    size_t max_connections = 2048;
    // Requests answered on one connection before it is closed.
    size_t max_requests_per_connection = 100;
    // Largest body any route accepts; the handler may set a lower bound for its routes.
    size_t max_body_bytes = 4096;
    // Bodies being received or handled at once, in bytes: past it a request is answered 503
    // from its head, so memory stays bounded however many clients send large bodies.
    size_t max_body_bytes_in_flight = 64 * 1024 * 1024;
    // Largest request head (request line and header fields).
    size_t max_head_bytes = 64 * 1024;
    // Waiting for the next byte of a request, and for the client to take the next byte of an
    // answer.
    std::chrono::milliseconds read_timeout { 5000 };
    std::chrono::milliseconds write_timeout { 5000 };
    // A whole request head must arrive within this, however slowly it trickles in; and then the
    // whole body within body_timeout.
    std::chrono::milliseconds request_timeout { 10000 };
    std::chrono::milliseconds body_timeout { 10000 };
    // An open connection without a request in flight is closed after this.
    std::chrono::milliseconds idle_timeout { 30000 };
    // After an answer that ends the connection, what the client still sends is read and dropped
    // for at most this long, so that it reads the answer instead of a reset.
    std::chrono::milliseconds linger_timeout { 2000 };
};

// What a handler decides from a request's head alone.
struct Admission {
    // Set: the answer, made without reading any of the body; the connection then closes.
    std::optional<Response> answer;
    // Whether the announced body is read before handle() runs, or left unread (handle() gets an
    // empty body and the connection closes after its answer).
    enum class Body { Read, Unread } body = Body::Read;
};

class Handler {
public:
    virtual ~Handler() = default;

    // As soon as a whole head has arrived and its framing checked (the length is known and
    // within ServerLimits::max_body_bytes): on the event loop's thread, or on a worker that
    // holds the connection after answering its previous request (so it may run on several
    // threads at once). Must be quick, never block.
    virtual Admission admit(const RequestHead& head) = 0;

    // On a worker, with the whole body. What it throws becomes refuse(head, 500, …).
    virtual Response handle(const RequestHead& head, std::string body) = 0;

    // The front end's own refusals: a head that cannot be parsed or is too large, a body over
    // the limit, a chunked body. `head` holds what was parsed, at least the client's address.
    virtual Response refuse(const RequestHead& head, int status, std::string_view reason) = 0;

    // Each answer as it is queued for sending, from the thread that made it (for access logs).
    virtual void answered(const RequestHead&, const Response&) { }
};

struct BoundAddress {
    std::string text; // "127.0.0.1:8470", "[::1]:8470"
    int port = 0;
    bool loopback = false;
};

// An HTTP/1.1 server over epoll: keep-alive, pipelining, connection caps, a spare descriptor for
// when descriptors run out, the system's largest listen backlog.
class Server {
public:
    explicit Server(Handler& handler, ServerLimits limits = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens on the first address `host` resolves to ("0" as port: any free one).
    Result<BoundAddress> bind(const std::string& host, const std::string& port);

    // Accepts and answers until stop(); handlers already running finish first. The error text
    // when waiting for sockets fails for good.
    Result<Unit> run();

    // Ends run() from any thread.
    void stop();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace vantress::http
