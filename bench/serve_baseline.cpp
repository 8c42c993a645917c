// The baseline of bench/shell.mjs's serving figures: a plain cpp-httplib server answering every GET
// with one file's bytes from memory. Usage: serve_baseline PORT FILE CONTENT-TYPE
#include <cstdio>
#include <fstream>
#include <httplib.h>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: serve_baseline PORT FILE CONTENT-TYPE\n");
        return 2;
    }
    std::ifstream file(argv[2], std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    const std::string body = bytes.str();
    const std::string type = argv[3];

    httplib::Server server;
    server.set_keep_alive_max_count(100);
    server.set_tcp_nodelay(true);
    server.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, type);
    });
    if (!server.bind_to_port("127.0.0.1", std::stoi(argv[1])))
        return 1;
    std::printf("listening\n");
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
