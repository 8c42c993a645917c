/*
 * Runs HttpServer on loopback ports and talks to it over raw TCP sockets, so the tests control the
 * request bytes and see the reply bytes. RunningServer binds, serves on its own thread, and stops
 * and joins that thread when the test ends; a Client is one connection. Most exchanges go through
 * exchange(), which sends everything and reads until the server closes, so its requests must lead
 * to a close. Tests of timeouts and caps pass their own ServeLimits, and the last tests check the
 * bind warning and address parsing without serving.
 */
#include "TestAssets.h"
#include "serve/HttpServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vantress;
using namespace std::chrono_literals;

namespace {

// A server on a free loopback port for one test, stopped at its end.
class RunningServer {
public:
    // Binding happens before the thread starts, so port() is already known when the constructor
    // returns.
    explicit RunningServer(ServeLimits limits = {})
        : m_server(fixtures::sample_site().table(), limits)
    {
        // Port 0 lets the kernel pick a free port, so tests running side by side do not collide.
        const auto bound = m_server.bind({ "127.0.0.1", "0" });
        EXPECT_TRUE(bound.ok());
        // The port is the number after the last colon of the address that bind reports; an ending
        // of ":41234" gives 41234.
        m_port = std::stoi(bound.value().substr(bound.value().rfind(':') + 1));
        // The lambda captures this, so the object has to stay where it was built. It can be
        // neither copied nor moved, as it holds a std::thread and declares its own destructor.
        m_thread = std::thread([this] { m_server.run(); });
    }
    ~RunningServer()
    {
        // The order matters: join waits for run() to return, and stop() is what ends it.
        // Destroying a thread that was not joined would terminate the process.
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    HttpServer m_server;
    int m_port = 0;
    std::thread m_thread;
};

class Client {
public:
    explicit Client(int port)
        : m_socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Ten seconds without data end a recv, so a server that never closes makes a test fail
        // rather than hang.
        timeval limit { 10, 0 };
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // The result is kept instead of checked here, so that a test opening many connections can
        // report which one failed.
        m_connected
            = ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(m_socket); }
    // A copy would close the same descriptor twice. This also rules out moving, which is why the
    // tests keep lists of clients behind unique_ptr.
    Client(const Client&) = delete;

    bool connected() const { return m_connected; }
    // MSG_NOSIGNAL matters because some tests write to connections the server may already have
    // closed; without it SIGPIPE would end the whole test process.
    void send(const std::string& data) const
    {
        ::send(m_socket, data.data(), data.size(), MSG_NOSIGNAL);
    }
    // Everything until the server closes (or 10 s pass).
    std::string read_all() const
    {
        std::string reply;
        char buffer[16384];
        ssize_t received;
        // Stops on 0, the orderly end, and on -1, a timeout or reset; in both cases what arrived
        // so far is returned.
        while ((received = ::recv(m_socket, buffer, sizeof buffer, 0)) > 0)
            reply.append(buffer, static_cast<size_t>(received));
        return reply;
    }
    // Whether the server closed the connection (recv sees the end) within `limit`.
    bool closed_within(std::chrono::milliseconds limit) const
    {
        timeval wait { 0, static_cast<suseconds_t>(limit.count() * 1000) };
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[16384];
        ssize_t received;
        // Replies still waiting are read and dropped first, because recv reports the end of the
        // stream only after them.
        while ((received = ::recv(m_socket, buffer, sizeof buffer, 0)) > 0) { }
        // A reset also counts as closed: a server that closes while request bytes are still unread
        // may send one instead of an orderly end.
        return received == 0 || (received < 0 && errno == ECONNRESET);
    }

private:
    int m_socket;
    bool m_connected = false;
};

// One connection per call. If the request does not make the server close, the call returns only
// after the client's receive timeout.
std::string exchange(int port, const std::string& request)
{
    Client client(port);
    client.send(request);
    return client.read_all();
}

// Asks for Connection: close so that exchange() returns as soon as the reply is complete.
std::string get(std::string_view path, std::string_view host = "localhost")
{
    return "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + std::string(host)
        + "\r\nConnection: close\r\n\r\n";
}

size_t count(std::string_view text, std::string_view part)
{
    size_t found = 0;
    // Moves on by one character after a match, so overlapping matches count too: "aa" is found
    // three times in "aaaa".
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

TEST(HttpServer, ServesTheTableWithTypeOriginAndHardeningHeaders)
{
    RunningServer server;
    // %61 is an encoded "a", so the path decodes to /app/; the trailing slash and the query must
    // not stop it from reaching the page at /app.
    const auto reply = exchange(server.port(), get("/%61pp/?x=1"));
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
    // The line breaks on both sides make this match a whole header line, not part of a longer
    // value.
    EXPECT_NE(reply.find("\r\nContent-Type: text/html\r\n"), std::string::npos);
    EXPECT_NE(reply.find("\r\nAccess-Control-Allow-Origin: http://127.0.0.1:"
                  + std::to_string(server.port()) + "\r\n"),
        std::string::npos);
    EXPECT_NE(reply.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos);
    EXPECT_NE(reply.find("\r\nContent-Security-Policy: default-src 'self'; script-src 'self';"),
        std::string::npos);
    EXPECT_NE(reply.find("frame-ancestors 'none'\r\n"), std::string::npos);
    // The blank line directly before the page shows that the body is exactly these bytes, with
    // nothing before or after them.
    EXPECT_TRUE(reply.ends_with("\r\n\r\n<!doctype html><title>Planner</title>"));
}

TEST(HttpServer, AnswersBytesAsStoredWhateverTheClientAsksFor)
{
    RunningServer server;
    // No compression and no partial answers: the page's bytes go out as the table holds them.
    const auto reply = exchange(server.port(),
        "GET /app HTTP/1.1\r\nHost: localhost\r\nAccept-Encoding: gzip, br\r\nRange: "
        "bytes=0-3\r\nConnection: close\r\n\r\n");
    // Honouring the Range header would give a 206 with four bytes, so the 200 and the full page
    // together show it was ignored.
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
    EXPECT_EQ(reply.find("Content-Encoding"), std::string::npos);
    EXPECT_TRUE(reply.ends_with("\r\n\r\n<!doctype html><title>Planner</title>"));
}

TEST(HttpServer, KeepsConnectionsAliveAcrossPipelinedRequests)
{
    RunningServer server;
    const auto reply = exchange(server.port(),
        "GET /favicon.ico HTTP/1.1\r\nHost: x.localhost.invalid\r\n\r\n"
        "GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n"
        "HEAD /static/inter.woff2 HTTP/1.1\r\nHost: localhost\r\n\r\n"
        "GET /no-such-page HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    // A foreign name is refused and ends the connection; a fresh one serves the rest in order.
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 421")) << reply;
    // The later requests in the same send ask for the icon with an accepted host, so its type
    // would appear here if the server had gone on reading after the refusal.
    EXPECT_EQ(reply.find("image/vnd.microsoft.icon"), std::string::npos);

    const auto served = exchange(server.port(),
        "GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n"
        "HEAD /static/inter.woff2 HTTP/1.1\r\nHost: localhost\r\n\r\n"
        "GET /no-such-page HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    // Each reply is recognised by something only it contains: the icon's type, the font's type,
    // and the landing page's title, which is what an unknown path receives. Their positions then
    // prove the order of the replies.
    const auto first = served.find("Content-Type: image/vnd.microsoft.icon");
    const auto second = served.find("Content-Type: application/font-woff");
    const auto third = served.find("<title>Landing</title>");
    ASSERT_NE(first, std::string::npos) << served;
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(third, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    // HEAD sends headers only.
    EXPECT_EQ(served.find("wOF2"), std::string::npos);
}

// One malformed or refused request, with the start of the reply it must get. A short status_line
// accepts a group of codes: "HTTP/1.1 4" matches any 4xx.
struct Refusal {
    const char* name;
    std::string request;
    const char* status_line;
};

TEST(HttpServer, RefusesBadRequestsAndClosesWithoutReadingAnyBody)
{
    RunningServer server;
    // Ends without the blank line, so each case can add its own header and finish the head itself.
    const std::string head = "GET /app HTTP/1.1\r\nHost: localhost\r\n";
    // Each refusal is followed by a request smuggled in the body: it must never be answered.
    const std::string smuggled = "GET /privacy HTTP/1.1\r\nHost: localhost\r\n\r\n";
    // In the "two lengths" case the first value is 0 and the second covers the whole smuggled
    // request, so a server trusting the first would take the body for a new request. Malformed
    // lengths expect 400, well-formed but too large ones 413, and a chunked body 411.
    const std::vector<Refusal> refusals {
        { "other method", "POST /app HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\n\r\nabc",
            "HTTP/1.1 405" },
        { "negative length", head + "Content-Length: -1\r\n\r\n" + smuggled, "HTTP/1.1 400" },
        { "signed length", head + "Content-Length: +5\r\n\r\n" + smuggled, "HTTP/1.1 400" },
        { "malformed length", head + "Content-Length: 12abc\r\n\r\n" + smuggled, "HTTP/1.1 400" },
        { "length list", head + "Content-Length: 3, 3\r\n\r\n" + smuggled, "HTTP/1.1 400" },
        { "two lengths",
            head + "Content-Length: 0\r\nContent-Length: " + std::to_string(smuggled.size())
                + "\r\n\r\n" + smuggled,
            "HTTP/1.1 400" },
        { "huge length", head + "Content-Length: 536870912\r\n\r\n" + smuggled, "HTTP/1.1 413" },
        { "body over the limit", head + "Content-Length: 5000\r\n\r\n" + std::string(5000, 'a'),
            "HTTP/1.1 413" },
        { "chunked body", head + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled,
            "HTTP/1.1 411" },
        { "foreign host", "GET /app HTTP/1.1\r\nHost: rebound.example:80\r\n\r\n" + smuggled,
            "HTTP/1.1 421" },
        { "no host", "GET /app HTTP/1.1\r\n\r\n" + smuggled, "HTTP/1.1 400" },
        { "nonsense", "nonsense\r\n\r\n" + smuggled, "HTTP/1.1 400" },
        { "bare line feeds", "GET /app HTTP/1.1\nHost: localhost\n\n", "HTTP/1.1 400" },
        { "header too large", head + "X: " + std::string(70'000, 'a') + "\r\n\r\n", "HTTP/1.1 4" },
    };
    for (const auto& refusal : refusals) {
        Client client(server.port());
        client.send(refusal.request);
        // The clock starts once the request is sent, so only the wait for the reply and the close
        // is measured.
        const auto started = std::chrono::steady_clock::now();
        const auto reply = client.read_all();
        EXPECT_TRUE(reply.starts_with(refusal.status_line)) << refusal.name << ": " << reply;
        // The title would betray an answer to the smuggled request, and the count below catches a
        // second reply of any kind.
        EXPECT_EQ(reply.find("<title>Privacy</title>"), std::string::npos) << refusal.name;
        EXPECT_EQ(count(reply, "HTTP/1.1 "), 1u) << refusal.name;
        // Refused at once, not after a read timeout.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << refusal.name;
    }
}

TEST(HttpServer, AcceptsAHarmlessSmallBodyAndThenCloses)
{
    RunningServer server;
    // The five body bytes are within the limit, so the request is answered. The client never asks
    // for a close, yet the server must announce one and leave the request behind the body
    // unanswered.
    const auto reply = exchange(server.port(),
        "GET /app HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\n\r\nhello"
        "GET /privacy HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
    EXPECT_NE(reply.find("Connection: close"), std::string::npos);
    EXPECT_EQ(count(reply, "HTTP/1.1 "), 1u);
}

TEST(HttpServer, AnswersOnlyForItsOwnAddressNames)
{
    RunningServer server;
    const std::string port = std::to_string(server.port());
    // The port is optional and case is ignored. [::1] is accepted although this server is bound to
    // the IPv4 address.
    for (const std::string& host : std::vector<std::string> { "localhost", "localhost:" + port,
             "LOCALHOST:" + port, "127.0.0.1:" + port, "[::1]:" + port, "127.0.0.1" })
        EXPECT_TRUE(exchange(server.port(), get("/app", host)).starts_with("HTTP/1.1 200")) << host;
    // A name that merely starts with localhost is foreign, and an address with an unclosed bracket
    // is refused the same way.
    for (const std::string& host :
        std::vector<std::string> { "evil.example:" + port, "localhost.evil.example", "[::1" })
        EXPECT_TRUE(exchange(server.port(), get("/app", host)).starts_with("HTTP/1.1 421")) << host;
}

TEST(HttpServer, EndsConnectionsAfterTheirRequestCap)
{
    ServeLimits limits;
    limits.max_requests_per_connection = 2;
    RunningServer server(limits);
    const std::string request = "GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n";
    // Three requests against a cap of two: two are answered, the third is not, and the close is
    // announced once.
    const auto reply = exchange(server.port(), request + request + request);
    EXPECT_EQ(count(reply, "HTTP/1.1 200"), 2u) << reply;
    EXPECT_EQ(count(reply, "Connection: close"), 1u);
}

TEST(HttpServer, DropsClientsThatSendOrReadTooSlowly)
{
    // With a single worker, a slow client that kept it would block everyone after it.
    // request_timeout is longer than read_timeout, so the trickling client below can only be ended
    // by the deadline for the whole head.
    ServeLimits limits;
    limits.workers = 1;
    limits.read_timeout = 200ms;
    limits.write_timeout = 200ms;
    limits.request_timeout = 600ms;
    limits.idle_timeout = 400ms;
    RunningServer server(limits);

    Client partial(server.port());
    partial.send("GET /app HTTP/1.1\r\nHost: loc");
    EXPECT_TRUE(partial.closed_within(3s));

    // One byte at a time, each within the read timeout: the whole head still has a deadline.
    Client trickle(server.port());
    bool closed = false;
    // The text has 48 bytes and each round waits up to 100 ms, so sending it all would take about
    // 4.8 s, far beyond the 600 ms deadline. It also lacks the final blank line, so the request
    // never becomes complete.
    for (const char byte : std::string("GET /app HTTP/1.1\r\nHost: localhost\r\nX-Slow: ....")) {
        trickle.send(std::string(1, byte));
        if (trickle.closed_within(100ms)) {
            closed = true;
            break;
        }
    }
    EXPECT_TRUE(closed);

    Client idle(server.port());
    EXPECT_TRUE(idle.closed_within(3s));

    // A client that asks for a lot and never reads holds the only worker only until the write
    // timeout; the next client is then served.
    Client hoarder(server.port());
    // The 2000 requests are there to produce more reply data than the socket buffers take, so that
    // the server's write blocks while this client reads nothing.
    std::string flood;
    for (int index = 0; index < 2000; ++index)
        flood += "GET /static/inter.woff2 HTTP/1.1\r\nHost: localhost\r\n\r\n";
    hoarder.send(flood);
    // Gives the worker time to start on the flood before the next client connects.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(exchange(server.port(), get("/app")).starts_with("HTTP/1.1 200"));
}

TEST(HttpServer, MakesRoomForNewClientsPastTheConnectionCap)
{
    ServeLimits limits;
    limits.max_connections = 4;
    RunningServer server(limits);
    std::vector<std::unique_ptr<Client>> idle;
    for (int index = 0; index < 4; ++index) {
        idle.push_back(std::make_unique<Client>(server.port()));
        // The pause gives the connections a clear order of age, so the first one is certain to be
        // the longest idle.
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(exchange(server.port(), get("/app")).starts_with("HTTP/1.1 200"));
    // The longest-idle connection made room.
    EXPECT_TRUE(idle.front()->closed_within(2s));
}

TEST(HttpServer, ServesAFreshClientBesideAThousandIdleConnections)
{
    rlimit files {};
    ::getrlimit(RLIMIT_NOFILE, &files);
    // Client and server share this process, so 1000 connections need about 2000 descriptors, plus
    // some for the rest. The soft limit is raised only where the hard limit allows it, and stays
    // raised for later tests in the process.
    if (files.rlim_cur < 2200 && files.rlim_max >= 2200) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    ServeLimits limits;
    // Two workers against 1000 idle connections: the fresh client could not be served promptly if
    // an idle connection occupied a worker.
    limits.workers = 2;
    RunningServer server(limits);
    std::vector<std::unique_ptr<Client>> idle;
    for (int index = 0; index < 1000; ++index) {
        idle.push_back(std::make_unique<Client>(server.port()));
        ASSERT_TRUE(idle.back()->connected()) << index;
    }
    // Lets the server take in the waiting connections before the clock starts.
    std::this_thread::sleep_for(100ms);
    const auto started = std::chrono::steady_clock::now();
    const auto reply = exchange(server.port(), get("/app"));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
    // Typically a millisecond; the bound only separates "served" from "queued behind the idle
    // connections' timeouts" on a busy machine.
    EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
}

TEST(HttpServer, WarnsWhenBoundBeyondLoopback)
{
    struct Case {
        const char* host;
        bool warns;
    };
    for (const auto& [host, warns] :
        { Case { "127.0.0.1", false }, Case { "localhost", false }, Case { "0.0.0.0", true } }) {
        std::FILE* warnings = std::tmpfile();
        HttpServer server(fixtures::sample_site().table());
        ASSERT_TRUE(server.bind({ host, "0" }, warnings).ok()) << host;
        // The stream was just written by bind, so it must be rewound before it can be read from
        // the start.
        std::rewind(warnings);
        // Zero-filled and read one byte short, so the text always ends in a NUL when it is turned
        // into a string.
        char text[512] = {};
        const size_t length = std::fread(text, 1, sizeof text - 1, warnings);
        std::fclose(warnings);
        EXPECT_EQ(length > 0, warns) << host << ": " << text;
        if (warns) {
            EXPECT_NE(std::string(text).find("reachable from the network"), std::string::npos);
        }
    }
}

TEST(ServeAddress, ParsesHostAndPort)
{
    const auto plain = parse_serve_address("127.0.0.1:4199");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.value().host, "127.0.0.1");
    EXPECT_EQ(plain.value().port, "4199");

    // A bare number is taken as the port, and the host falls back to loopback rather than to all
    // interfaces.
    const auto port_only = parse_serve_address("8470");
    ASSERT_TRUE(port_only.ok());
    EXPECT_EQ(port_only.value().host, "127.0.0.1");

    // The brackets only separate the address from the port and are not part of the parsed host.
    const auto v6 = parse_serve_address("[::1]:80");
    ASSERT_TRUE(v6.ok());
    EXPECT_EQ(v6.value().host, "::1");

    // Among these, 70000 exceeds the highest port, 65535, "[::1]80" lacks the colon after the
    // bracket, and "[::1]" has no port at all.
    for (const char* bad :
        { "", "127.0.0.1:", ":80", "host:http", "host:70000", "[::1]80", "[::1]", "1:2:3:x" })
        EXPECT_FALSE(parse_serve_address(bad).ok()) << bad;
}

TEST(ServeAddress, TellsLoopbackFromNetworkAddresses)
{
    for (const char* loopback :
        { "127.0.0.1", "127.8.9.1", "::1", "[::1]", "localhost", "::ffff:127.0.0.1" })
        EXPECT_TRUE(is_loopback_host(loopback)) << loopback;
    for (const char* network : { "0.0.0.0", "::", "192.168.1.4", "example.com" })
        EXPECT_FALSE(is_loopback_host(network)) << network;
}

} // namespace
