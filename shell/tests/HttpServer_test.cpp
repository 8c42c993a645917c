#include "TestAssets.h"
#include "serve/HttpServer.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace vantress;

namespace {

std::atomic<int> g_port { 0 };

void remember_port(const std::string& address)
{
    g_port = std::stoi(address.substr(address.rfind(':') + 1));
}

// One server for the whole file: serve_http runs until the process ends.
int server_port()
{
    static std::once_flag started;
    std::call_once(started, [] {
        std::thread([] {
            serve_http(fixtures::sample_site().table(), { "127.0.0.1", "0" }, &remember_port);
        }).detach();
        for (int wait = 0; wait < 500 && g_port == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    return g_port;
}

int connect_to_server()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server_port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// Sends `request` and reads until the server closes the connection.
std::string exchange(const std::string& request)
{
    const int socket = connect_to_server();
    EXPECT_GE(socket, 0);
    ::send(socket, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[4096];
    ssize_t received;
    while ((received = ::recv(socket, buffer, sizeof buffer, 0)) > 0)
        reply.append(buffer, static_cast<size_t>(received));
    ::close(socket);
    return reply;
}

TEST(HttpServer, ServesTheTableWithTypeAndOrigin)
{
    const auto reply
        = exchange("GET /%61pp/?x=1 HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
    EXPECT_NE(reply.find("\r\nContent-Type: text/html\r\n"), std::string::npos);
    EXPECT_NE(reply.find("\r\nAccess-Control-Allow-Origin: http://127.0.0.1:"
                  + std::to_string(server_port()) + "\r\n"),
        std::string::npos);
    EXPECT_TRUE(reply.ends_with("\r\n\r\n<!doctype html><title>Planner</title>"));
}

TEST(HttpServer, KeepsConnectionsAliveAcrossRequests)
{
    const auto reply
        = exchange("GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n"
                   "HEAD /static/inter.woff2 HTTP/1.1\r\nHost: x\r\n\r\n"
                   "GET /no-such-page HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const auto first = reply.find("Content-Type: image/vnd.microsoft.icon");
    const auto second = reply.find("Content-Type: application/font-woff");
    const auto third = reply.find("<title>Landing</title>");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_NE(third, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    // HEAD sends headers only.
    EXPECT_EQ(reply.find("wOF2"), std::string::npos);
}

TEST(HttpServer, RefusesOtherMethodsAndMalformedRequests)
{
    EXPECT_TRUE(exchange("POST /app HTTP/1.1\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc")
                    .starts_with("HTTP/1.1 405"));
    EXPECT_TRUE(exchange("nonsense\r\n\r\n").starts_with("HTTP/1.1 400"));
    EXPECT_TRUE(exchange("GET / HTTP/1.1\r\nX: " + std::string(70'000, 'a') + "\r\n\r\n")
                    .starts_with("HTTP/1.1 431"));
}

TEST(ServeAddress, ParsesHostAndPort)
{
    const auto plain = parse_serve_address("127.0.0.1:4199");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.value().host, "127.0.0.1");
    EXPECT_EQ(plain.value().port, "4199");

    const auto port_only = parse_serve_address("8470");
    ASSERT_TRUE(port_only.ok());
    EXPECT_EQ(port_only.value().host, "127.0.0.1");

    const auto v6 = parse_serve_address("[::1]:80");
    ASSERT_TRUE(v6.ok());
    EXPECT_EQ(v6.value().host, "::1");

    for (const char* bad :
        { "", "127.0.0.1:", ":80", "host:http", "host:70000", "[::1]80", "[::1]", "1:2:3:x" })
        EXPECT_FALSE(parse_serve_address(bad).ok()) << bad;
}

} // namespace
