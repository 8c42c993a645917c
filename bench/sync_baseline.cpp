// The baseline bench/sync.mjs measures vantress-sync against: cpp-httplib with the same thread
// pool answering GET and POST with a fixed in-memory body of the requested size.
#include <cstdlib>
#include <httplib.h>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: sync_baseline PORT BODY_BYTES\n";
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string body(static_cast<size_t>(std::atoll(argv[2])), 'x');
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server.set_payload_max_length(8 * 1024 * 1024);
    server.set_keep_alive_timeout(5);
    server.Get("/health", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    server.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/json");
    });
    server.Post(
        ".*", [](const httplib::Request&, httplib::Response& response) { response.status = 201; });
    return server.listen("127.0.0.1", port) ? 0 : 1;
}
