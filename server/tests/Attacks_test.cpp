/*
 * Runs the whole service on a loopback socket in this process and checks that one abusive client
 * cannot take it away from the others. AttackedService builds store, service and server and serves
 * from its own thread; requests reach it through an ordinary HTTP client or through raw sockets
 * when the bytes or their timing matter. Every entry of the attack table gets a new service, and
 * afterwards a client from an unused address must still be served, except where the entry stops
 * the service to read its log. Two smaller tests cover log escaping and the HTTP/1.1 behaviour
 * ordinary clients depend on.
 */
#include "http/AccessLog.h"
#include "http/HttpServer.h"
#include "http/Service.h"
#include "mail/Mailer.h"
#include "oidc/OidcRoutes.h"
#include "store/Store.h"

#include <arpa/inet.h>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <vector>
#include <unistd.h>

using namespace vantress;
using namespace vantress::sync;
using json = nlohmann::json;

namespace {

// Used on both sides: it is the one key the service is configured to accept and the apikey header
// that client() sends by default.
constexpr const char* KEY = "sb_publishable_attack-test-key-0123456789abc";

// The whole service on a loopback port behind what it takes for one reverse proxy: clients are
// told apart by the address the proxy appends to X-Forwarded-For.
class AttackedService {
public:
    // The order matters: the port is known only after bind, public_url is made from it, and the
    // sign-in routes are added with that config before the thread starts serving.
    AttackedService()
        : m_log(std::tmpfile())
    {
        m_config.jwt_secret = std::string(40, 'j');
        m_config.publishable_keys = { KEY };
        m_config.mail.mode = MailMode::DevelopmentMailbox;
        m_config.client_address_header = "X-Forwarded-For";
        m_config.trusted_proxy_hops = 1;
        // Both limits lie far above what any entry sends, so the 429 answers expected below come
        // from other limits.
        m_config.rate_limits.otp_per_period = 1000;
        m_config.rate_limits.verify_per_period = 1000;
        m_config.providers["google"] = { true, "client", "secret",
            "https://accounts.example.org/auth", "https://accounts.example.org/token",
            "https://accounts.example.org/keys", "https://accounts.example.org" };
        m_store = std::move(Store::open(":memory:").value());
        m_service = std::make_unique<Service>(
            m_config, *m_store, std::make_unique<DevelopmentMailbox>(), system_clock());
        m_server = std::make_unique<HttpServer>(*m_service, m_config, m_log);
        // Port 0 lets the system pick a free port, so parallel runs do not collide.
        m_port = m_server->bind("127.0.0.1", 0).value();
        m_config.public_url = "http://127.0.0.1:" + std::to_string(m_port);
        EXPECT_TRUE(add_sign_in_routes(*m_service, m_config, *m_store).ok());
        m_thread = std::thread([this] { m_server->run(); });
        for (int wait = 0; wait < 200 && !client("10.9.9.9").Get("/health"); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    ~AttackedService()
    {
        stop();
        std::fclose(m_log);
    }

    // May be called early by a test and again by the destructor: once joined, the thread is no
    // longer joinable and the second call returns. run() has to be told to stop before the join,
    // or the join would wait forever, and the server has to be gone before m_log is closed.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_server->stop();
        m_thread.join();
        m_server.reset(); // writes out the access log
    }

    int port() const { return m_port; }

    // A client as the proxy forwards it: `forwarded` is the X-Forwarded-For it arrives with.
    httplib::Client client(const std::string& forwarded) const
    {
        httplib::Client client("127.0.0.1", m_port);
        // Bounded waits turn a stuck service into an empty result instead of a hanging test.
        client.set_connection_timeout(5);
        client.set_read_timeout(10);
        client.set_default_headers({ { "apikey", KEY }, { "X-Forwarded-For", forwarded },
            { "X-Supabase-Api-Version", "2024-01-01" } });
        return client;
    }

    // Returns the HTTP status, or -1 when no answer came, so callers can compare against 200 or
    // 429 without checking for an empty result first.
    int ask_code(const std::string& forwarded, const std::string& email) const
    {
        const auto answer = client(forwarded).Post(
            "/auth/v1/otp", json { { "email", email } }.dump(), "application/json");
        return answer ? answer->status : -1;
    }

    int verify(
        const std::string& forwarded, const std::string& email, const std::string& code) const
    {
        const auto answer = client(forwarded).Post("/auth/v1/verify",
            json { { "email", email }, { "token", code }, { "type", "email" } }.dump(),
            "application/json");
        return answer ? answer->status : -1;
    }

    // Meant for use after stop(), when the server no longer writes to the same stream: the rewind
    // moves the position that both would share.
    std::string log_text() const
    {
        std::fflush(m_log);
        std::rewind(m_log);
        std::string text;
        char chunk[4096];
        while (const size_t read = std::fread(chunk, 1, sizeof chunk, m_log))
            text.append(chunk, read);
        return text;
    }

private:
    std::FILE* m_log;
    Config m_config;
    // Members are destroyed in reverse order, so the service goes before the store it was built
    // on.
    std::unique_ptr<Store> m_store;
    std::unique_ptr<Service> m_service;
    std::unique_ptr<HttpServer> m_server;
    int m_port = 0;
    std::thread m_thread;
};

// Sends `bytes` on a fresh connection and returns everything the service answers until it closes.
std::string raw_exchange(int port, const std::string& bytes)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The limit applies to each recv, so a service that neither answers nor closes ends the loop
    // below with whatever has arrived.
    timeval timeout { 10, 0 };
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string answer;
    // The short requests used here are expected to go out in a single send. MSG_NOSIGNAL turns a
    // write to a closed connection into an error; without it SIGPIPE would end the test process.
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL)
            == static_cast<ssize_t>(bytes.size())) {
        char chunk[4096];
        while (true) {
            const ssize_t read = ::recv(socket, chunk, sizeof chunk, 0);
            if (read <= 0)
                break;
            answer.append(chunk, static_cast<size_t>(read));
        }
    }
    ::close(socket);
    return answer;
}

// A raw connection to the service, for attackers that send what no ordinary client would.
class RawConnection {
public:
    // A failed connect does not throw; tests ask connected() when it matters to them.
    explicit RawConnection(int port)
        : m_socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval timeout { 10, 0 };
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        m_connected
            = ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { ::close(m_socket); }
    // A copy would close the same descriptor twice, which is why the tests keep connections in
    // vectors of unique_ptr.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_connected; }
    int socket() const { return m_socket; }
    // Sends all of `bytes` unless the service stops taking them; false then.
    bool send(std::string_view bytes) const
    {
        // One call may take only part of a large body, so the view is moved past what was accepted
        // and the rest is tried again.
        while (!bytes.empty()) {
            const ssize_t sent = ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
        return true;
    }
    // What arrives until `end` has (or the service closes, or 10 s pass).
    std::string read_until(std::string_view end) const
    {
        std::string answer;
        // Reads byte by byte so that nothing after `end` is consumed: once "100 Continue" and its
        // blank line are read, the next call starts exactly at the final answer. The receive
        // timeout starts anew with every byte.
        char byte;
        while (answer.find(end) == std::string::npos && ::recv(m_socket, &byte, 1, 0) == 1)
            answer.push_back(byte);
        return answer;
    }
    // Everything until the service closes (or 10 s pass).
    std::string read_all() const
    {
        std::string answer;
        char chunk[4096];
        while (true) {
            const ssize_t read = ::recv(m_socket, chunk, sizeof chunk, 0);
            if (read <= 0)
                break;
            answer.append(chunk, static_cast<size_t>(read));
        }
        return answer;
    }

private:
    int m_socket;
    bool m_connected = false;
};

// A line of /proc/self/status ("VmHWM", "VmRSS") in KiB: the service runs in this process.
size_t memory_kib(const std::string& field)
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    size_t kib = 0;
    while (status && std::fgets(line, sizeof line, status)) {
        // For "VmRSS:   12345 kB" the text after the colon goes to stoul, which skips the blanks
        // and stops at the unit, giving 12345. A missing field or an unreadable file gives 0.
        if (std::string(line).starts_with(field + ":"))
            kib = std::stoul(std::string(line).substr(field.size() + 1));
    }
    if (status)
        std::fclose(status);
    return kib;
}

// What a fresh client gets while an attack holds its connections.
void expect_fresh_client_served(AttackedService& service)
{
    static int asked = 0;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(service.ask_code("10.0.0.98", "during" + std::to_string(++asked) + "@x.org"), 200);
    const auto health = service.client("10.0.0.98").Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    // Served, not queued behind the attack's timeouts (30 s here); a generous bound for a
    // loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

struct Attack {
    // Shown in the failure trace, and also a switch: the loop at the end recognises the log entry
    // by the prefix "control", so renaming that entry changes how it is handled.
    const char* name;
    // Runs the attack and checks what the attacker gets.
    std::function<void(AttackedService&)> attack;
};

}

// Each cheap attack through the real socket; after each, a client the attack did not come from
// still gets its sign-in code and the health answer.
TEST(Attacks, OneClientCannotDenyServiceToOthers)
{
    // The idle-connection attack needs two descriptors per connection in this one process.
    rlimit files {};
    ::getrlimit(RLIMIT_NOFILE, &files);
    // 2,000 connections need about 4,000 descriptors, and 8192 leaves room for the rest. The soft
    // limit can be raised without privileges up to the hard one, which caps the request when it is
    // lower.
    if (files.rlim_cur < 8192 && files.rlim_max > files.rlim_cur) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    const Attack attacks[] = {
        { "one client asks codes for 40 addresses",
            [](AttackedService& service) {
                // Every request names a different mailbox, so the cut-off after five can only
                // belong to the client.
                int sent = 0;
                for (int i = 0; i < 40; ++i)
                    sent += service.ask_code("10.0.0.1", "victim" + std::to_string(i) + "@x.org")
                        == 200;
                EXPECT_EQ(sent, 5) << "the client's own mail budget";
            } },
        { "a client writes its own address into the forwarded header",
            [](AttackedService& service) {
                // The first entry changes with every request while the last stays 10.0.0.1. If the
                // first one counted, all 40 would be sent.
                int sent = 0;
                for (int i = 0; i < 40; ++i)
                    sent += service.ask_code("203.0.113." + std::to_string(i) + ", 10.0.0.1",
                                "spoof" + std::to_string(i) + "@x.org")
                        == 200;
                EXPECT_EQ(sent, 5) << "only the proxy's entry counts";
            } },
        { "a new code right after burning one",
            [](AttackedService& service) {
                ASSERT_EQ(service.ask_code("10.0.0.1", "burn@x.org"), 200);
                // Tries 000000 to 000004. The client has used one of its five codes by then, so
                // the 429 that follows is not its mail budget: a new code would otherwise bring a
                // new set of guesses.
                for (int guess = 0; guess < 5; ++guess)
                    EXPECT_EQ(
                        service.verify("10.0.0.1", "burn@x.org", "00000" + std::to_string(guess)),
                        403);
                EXPECT_EQ(service.ask_code("10.0.0.1", "burn@x.org"), 429);
            } },
        { "a flood of sign-ins with a provider",
            [](AttackedService& service) {
                int started = 0, limited = 0;
                for (int i = 0; i < 200; ++i) {
                    const auto answer
                        = service.client("10.0.0.1")
                              .Get("/auth/v1/authorize?provider=google&redirect_to=x");
                    ASSERT_TRUE(answer);
                    // The client does not follow redirects by default, so the 302 to the provider
                    // is seen here. 30 and 170 add up to all 200 requests, which rules out any
                    // third status.
                    started += answer->status == 302;
                    limited += answer->status == 429;
                }
                EXPECT_EQ(started, 30);
                EXPECT_EQ(limited, 170);
                const auto honest = service.client("10.0.0.2")
                                        .Get("/auth/v1/authorize?provider=google&redirect_to=x");
                ASSERT_TRUE(honest);
                EXPECT_EQ(honest->status, 302);
            } },
        { "a page on a rebound name reads the development mailbox",
            [](AttackedService& service) {
                // Puts a message in the mailbox first; otherwise finding no code in the refused
                // answer would prove nothing.
                ASSERT_EQ(service.ask_code("10.0.0.1", "mail@x.org"), 200);
                auto rebound = service.client("10.0.0.1");
                // The connection goes to loopback but carries a foreign Host, as a browser would
                // send it after DNS rebinding. Status 421 says the request was directed at the
                // wrong server.
                const auto refused = rebound.Get("/dev/mailbox?email=mail@x.org",
                    { { "Host", "attacker.example:" + std::to_string(service.port()) } });
                ASSERT_TRUE(refused);
                EXPECT_EQ(refused->status, 421);
                EXPECT_EQ(refused->body.find("code"), std::string::npos);
                const auto local = service.client("10.0.0.1").Get("/dev/mailbox?email=mail@x.org");
                ASSERT_TRUE(local);
                EXPECT_EQ(local->status, 200);
                EXPECT_EQ(json::parse(local->body)["messages"].size(), 1u);
            } },
        { "bytes that are not UTF-8 in the query or path",
            [](AttackedService& service) {
                // The byte ff cannot occur in UTF-8, and c0 af is an overlong form of a slash.
                // They are tried as a query value, a query name, a path segment and a value on
                // another route.
                for (const char* target :
                    { "/rest/v1/app_state?select=%ff", "/rest/v1/app_state?%ff=eq.1",
                        "/rest/v1/%ff", "/auth/v1/authorize?provider=%c0%af" }) {
                    const auto answer = service.client("10.0.0.1").Get(target);
                    ASSERT_TRUE(answer) << target;
                    EXPECT_EQ(answer->status, 400) << target;
                    // The JSON library throws by default when it dumps a string that is not UTF-8,
                    // so an error that echoed these bytes unescaped would not come out as a valid
                    // body.
                    EXPECT_TRUE(json::accept(answer->body)) << target;
                }
            } },
        { "48 connections trickle their heads a byte at a time",
            [](AttackedService& service) {
                // Ends inside a header value with no blank line, so the request stays incomplete
                // and every later "." merely lengthens that value.
                const std::string head = "POST /auth/v1/otp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                         "apikey: x\r\nX-Slow: ";
                std::vector<std::unique_ptr<RawConnection>> slow;
                for (int i = 0; i < 48; ++i) {
                    slow.push_back(std::make_unique<RawConnection>(service.port()));
                    ASSERT_TRUE(slow.back()->connected());
                    slow.back()->send(head);
                }
                for (int round = 0; round < 3; ++round) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    for (const auto& connection : slow)
                        connection->send(".");
                    // Checked in every round, while all 48 connections are still open.
                    expect_fresh_client_served(service);
                }
            } },
        { "48 kept-alive connections trickle their next head after an answer",
            [](AttackedService& service) {
                // The worker that answered keeps a connection briefly for its next request; a
                // next head that trickles must go back to the loop and its deadlines rather
                // than hold a worker.
                std::vector<std::unique_ptr<RawConnection>> slow;
                for (int i = 0; i < 48; ++i) {
                    slow.push_back(std::make_unique<RawConnection>(service.port()));
                    ASSERT_TRUE(slow.back()->connected());
                    slow.back()->send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                    // Only the head is read; the body stays in the socket, which does no harm
                    // because nothing more is read from this connection.
                    ASSERT_TRUE(slow.back()->read_until("\r\n\r\n").starts_with("HTTP/1.1 200 "));
                    slow.back()->send("GET /health HTTP/1.1\r\nX-Slow: ");
                }
                for (int round = 0; round < 3; ++round) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    for (const auto& connection : slow)
                        connection->send(".");
                    expect_fresh_client_served(service);
                }
            } },
        { "2,000 idle connections",
            [](AttackedService& service) {
                std::vector<std::unique_ptr<RawConnection>> idle;
                for (int i = 0; i < 2000; ++i) {
                    idle.push_back(std::make_unique<RawConnection>(service.port()));
                    // The kernel can complete a connect before the service accepts it, so this
                    // shows that the connection exists, and the fresh client below shows that the
                    // service still works.
                    ASSERT_TRUE(idle.back()->connected()) << i;
                }
                expect_fresh_client_served(service);
            } },
        { "32 clients send 15.9 MB bodies with a wrong key",
            [](AttackedService& service) {
                // Not valid JSON, so the 401 expected below also shows that the key is judged
                // before the body is parsed.
                const std::string body(15'900'000, '{');
                const std::string request = "POST /rest/v1/app_state HTTP/1.1\r\n"
                                            "Host: 127.0.0.1\r\napikey: wrong\r\n"
                                            "Content-Type: application/json\r\n"
                                            "Content-Length: "
                    + std::to_string(body.size()) + "\r\n\r\n" + body;
                // Taken after body and request exist, and the threads share that one request by
                // reference, so the senders' own payload is already in the baseline.
                const size_t before_kib = memory_kib("VmRSS");
                std::vector<std::string> answers(32);
                std::vector<std::thread> attackers;
                // Every thread writes its own slot of a vector that is no longer resized, so no
                // lock is needed.
                for (size_t i = 0; i < answers.size(); ++i)
                    attackers.emplace_back([&, i] {
                        RawConnection connection(service.port());
                        // The result is ignored because the service may refuse and stop reading
                        // midway; what counts is that the answer can still be read.
                        connection.send(request);
                        answers[i] = connection.read_all();
                    });
                expect_fresh_client_served(service);
                // Nothing before these joins may return from the lambda, an ASSERT included:
                // destroying a thread that is still joinable terminates the process.
                for (auto& attacker : attackers)
                    attacker.join();
                // Each attacker reads its refusal (not a reset), and no body was kept: reading
                // them all would take over 500 MB.
                for (const auto& answer : answers) {
                    EXPECT_TRUE(answer.starts_with("HTTP/1.1 401 ")) << answer.substr(0, 80);
                    EXPECT_NE(answer.find("Invalid API key"), std::string::npos);
                }
                // VmHWM is the peak of the whole process, earlier entries included, so it can
                // overstate the growth but not hide it. The bound is 200 MiB, against some 509 MB
                // for 32 bodies of 15.9 MB. The comparison keeps the unsigned subtraction from
                // wrapping.
                const size_t peak_kib = memory_kib("VmHWM");
                EXPECT_LT(peak_kib > before_kib ? peak_kib - before_kib : 0, 200u * 1024)
                    << "KiB before: " << before_kib << ", peak: " << peak_kib;
            } },
        { "24 clients with the public key announce 15.9 MB bodies and send them slowly",
            [](AttackedService& service) {
                // Announces 15,900,000 bytes and sends a single one, so an admitted request keeps
                // the service waiting for the rest.
                const std::string head = std::string("POST /rest/v1/app_state HTTP/1.1\r\n"
                                                     "Host: 127.0.0.1\r\napikey: ")
                    + KEY + "\r\nContent-Type: application/json\r\nContent-Length: 15900000\r\n\r\n{";
                std::vector<std::unique_ptr<RawConnection>> senders;
                for (int i = 0; i < 24; ++i) {
                    senders.push_back(std::make_unique<RawConnection>(service.port()));
                    senders.back()->send(head);
                }
                // The bodies the service holds at once are bounded (256 MiB here): the first
                // 16 are waited for, the rest told at once to come back later.
                int turned_away = 0;
                for (const auto& sender : senders) {
                    // Admitted senders get no answer, so each costs one full timeout: 16 times 0.3
                    // s is about 5 s, where the default of 10 s would take 160 s.
                    timeval brief { 0, 300'000 };
                    ::setsockopt(sender->socket(), SOL_SOCKET, SO_RCVTIMEO, &brief, sizeof brief);
                    const std::string answer = sender->read_until("\r\n\r\n");
                    turned_away += answer.starts_with("HTTP/1.1 503 ")
                        && answer.find("Retry-After: 1\r\n") != std::string::npos;
                }
                // 256 MiB is 268,435,456 bytes. Sixteen bodies take 254,400,000 and a seventeenth
                // would need 270,300,000, which leaves 24 - 16 = 8 refused.
                EXPECT_EQ(turned_away, 8);
                expect_fresh_client_served(service);
            } },
        { "control characters in the request line reach the log",
            [](AttackedService& service) {
                // Holds escape sequences that would set a terminal's title and clear its screen,
                // plus a bare carriage return and DEL. They go through a raw socket so that they
                // arrive unaltered.
                raw_exchange(service.port(),
                    "GET /\x1b]0;owned\x07/\x1b[2J\r\x7f HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                    "Connection: close\r\n\r\n");
                service.client("10.0.0.1").Get("/%1b[31m?x=\x1b");
                // The log is complete only once the server is destroyed, so it is read after this.
                service.stop();
                const std::string log = service.log_text();
                // These lines come from the constructor's readiness polls and prove that the log
                // has content, without which the absence checks below would pass on an empty file.
                EXPECT_NE(log.find("/health"), std::string::npos) << log;
                for (const char control : { '\x1b', '\x07', '\r', '\x7f' })
                    EXPECT_EQ(log.find(control), std::string::npos) << log;
                // One request, one line.
                size_t lines = 0;
                for (const char character : log)
                    lines += character == '\n';
                // A lower bound, because the readiness polls add lines of their own.
                EXPECT_GE(lines, 2u);
            } },
    };
    for (const auto& entry : attacks) {
        SCOPED_TRACE(entry.name);
        // New for every entry, so budgets, mailboxes and open connections do not carry over into
        // the next one.
        AttackedService service;
        entry.attack(service);
        // An ASSERT inside an entry leaves only its lambda, so the failure has to be picked up
        // here to end the test.
        if (::testing::Test::HasFatalFailure())
            return;
        if (std::string(entry.name).starts_with("control"))
            continue; // stopped to read its log
        EXPECT_EQ(service.ask_code("10.0.0.99", "fresh@x.org"), 200);
        const auto health = service.client("10.0.0.99").Get("/health");
        ASSERT_TRUE(health);
        EXPECT_EQ(health->status, 200);
    }
}

TEST(AccessLog, EscapesEverythingATerminalCouldActOn)
{
    // Spaces, quotes, backslashes, control bytes and everything outside ASCII become \x and two
    // hex digits, byte by byte, so the two bytes of an accented letter give \xc3\xa9. Because the
    // backslash is escaped too, a request that literally contains the text \x1b cannot be mistaken
    // for an escaped byte.
    EXPECT_EQ(
        escape_for_log("/a b\"\\\x1b[2J\xff\xc3\xa9"), "/a\\x20b\\x22\\x5c\\x1b[2J\\xff\\xc3\\xa9");
}

size_t count(std::string_view text, std::string_view part)
{
    size_t found = 0;
    // Resumes one character after the last match, so overlapping ones count as well: "aa" is found
    // twice in "aaa".
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// What ordinary clients rely on from the socket layer: keep-alive and pipelining, HEAD, bodies
// that arrive in pieces, Expect: 100-continue only once the head is admitted.
TEST(ServiceFrontEnd, SpeaksHttpOneOneAsClientsExpect)
{
    AttackedService service;
    const std::string key = std::string("apikey: ") + KEY + "\r\n";
    const std::string otp_body = R"({"email":"piece@x.org"})";
    // Stops before the blank line so that the cases below can add their own headers and then end
    // the head themselves.
    const std::string otp_head = "POST /auth/v1/otp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                 "Content-Type: application/json\r\nContent-Length: "
        + std::to_string(otp_body.size()) + "\r\n";

    {
        RawConnection pipelined(service.port());
        // Both requests go out in one write and must be answered in turn. The first answer keeps
        // the connection and the second closes it, which is what lets read_all finish and why
        // keep-alive is counted once.
        pipelined.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                       "HEAD /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        const std::string answers = pipelined.read_all();
        EXPECT_EQ(count(answers, "HTTP/1.1 200 OK\r\n"), 2u) << answers;
        EXPECT_EQ(count(answers, "Connection: keep-alive\r\n"), 1u) << answers;
        EXPECT_EQ(count(answers, R"("status":"ok")"), 1u) << "HEAD sends no body: " << answers;
    }
    {
        RawConnection slow_body(service.port());
        slow_body.send(otp_head + key + "\r\n");
        // The 23 bytes go out as 8, 8 and 7 with pauses between them, so the service has to
        // collect the body over several reads.
        for (size_t at = 0; at < otp_body.size(); at += 8) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            slow_body.send(otp_body.substr(at, 8));
        }
        EXPECT_TRUE(slow_body.read_until("\r\n\r\n").starts_with("HTTP/1.1 200 "));
    }
    {
        RawConnection expecting(service.port());
        // Holds the body back until the interim answer has arrived. The body sent then must have
        // exactly the announced length, or the service would wait for more or find bytes left
        // over.
        expecting.send(otp_head + key + "Expect: 100-continue\r\n\r\n");
        EXPECT_EQ(expecting.read_until("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
        expecting.send(R"({"email":"other@x.org"})"); // as long as otp_body
        EXPECT_TRUE(expecting.read_until("\r\n\r\n").starts_with("HTTP/1.1 200 "));
    }
    {
        RawConnection refused(service.port());
        refused.send(otp_head + "apikey: wrong\r\nExpect: 100-continue\r\n\r\n");
        // The first thing to arrive must be the 401 and not "100 Continue": the wrong key is
        // refused on the head alone, before the client has sent any body.
        const std::string answer = refused.read_all();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 401 ")) << answer;
        EXPECT_NE(answer.find("Invalid API key"), std::string::npos);
    }
    {
        RawConnection chunked(service.port());
        // The chunks are well formed, so 411 (Length Required) answers the missing Content-Length
        // and not a broken body.
        chunked.send("POST /auth/v1/otp HTTP/1.1\r\nHost: 127.0.0.1\r\n" + key
            + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
        const std::string answer = chunked.read_all();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 411 ")) << answer;
        // Even this early refusal must carry the CORS header that lets browser scripts read
        // response headers.
        EXPECT_NE(answer.find("Access-Control-Expose-Headers"), std::string::npos);
        // Skips the four bytes of the blank line, so that what is checked as JSON is the body
        // alone.
        EXPECT_TRUE(json::accept(answer.substr(answer.find("\r\n\r\n") + 4))) << answer;
    }
}
