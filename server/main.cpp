#include "Config.h"
#include "http/HttpServer.h"
#include "http/Service.h"
#include "mail/Mailer.h"
#include "oidc/OidcRoutes.h"
#include "store/Store.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <curl/curl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

using namespace vantress::sync;

namespace {

constexpr const char* USAGE = "usage: vantress-sync --config FILE\n"
                              "       vantress-sync --init DIR [--dev] [--database FILE]\n"
                              "       vantress-sync --version\n";

int initialise(const std::string& directory, MailMode mode, const std::string& database)
{
    const auto written = write_initial_config(directory, mode, database);
    if (!written.ok()) {
        std::cerr << "vantress-sync: " << written.error() << '\n';
        return 1;
    }
    const auto config = load_config(written.value());
    if (!config.ok() && mode == MailMode::DevelopmentMailbox) {
        std::cerr << "vantress-sync: " << config.error() << '\n';
        return 1;
    }
    std::cout << "Wrote " << written.value() << " with new secrets (keep it private).\n";
    if (mode == MailMode::Smtp)
        std::cout << "Fill in the mail settings before starting the service.\n";
    // The publishable key is public by design: it ships inside the planner.
    auto written_config = config_from_json(
        [&] {
            std::ifstream file(written.value());
            return std::string(std::istreambuf_iterator<char>(file), {});
        }(),
        "");
    derive_addresses(written_config.value());
    std::cout << "Build the planner with these two settings:\n"
              << "SUPABASE_URL=" << written_config.value().public_url << '\n'
              << "SUPABASE_ANON_KEY=" << written_config.value().publishable_keys.front() << '\n'
              << "Start it with: vantress-sync --config " << written.value() << '\n';
    return 0;
}

int serve(const std::string& config_path)
{
    const auto loaded = load_config(config_path);
    if (!loaded.ok()) {
        std::cerr << "vantress-sync: " << loaded.error() << '\n';
        return 1;
    }
    const Config& config = loaded.value();
    auto store = Store::open(config.database_path);
    if (!store.ok()) {
        std::cerr << "vantress-sync: " << store.error() << '\n';
        return 1;
    }

    // Signals are taken by one thread with sigwait, so workers never run inside a handler.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Every open connection is a descriptor, and the usual soft limit (1,024) is below the
    // connections the server holds; the hard limit is what the operator allows.
    rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 16384
        && files.rlim_max > files.rlim_cur) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 16384);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<Mailer> mailer;
    if (config.mail.mode == MailMode::DevelopmentMailbox)
        mailer = std::make_unique<DevelopmentMailbox>();
    else
        mailer = std::make_unique<SmtpMailer>(config.mail);
    Service service(config, *store.value(), std::move(mailer), system_clock());
    if (const auto sign_in = add_sign_in_routes(service, config, *store.value()); !sign_in.ok()) {
        std::cerr << "vantress-sync: " << sign_in.error() << '\n';
        return 1;
    }
    HttpServer server(service, config);
    const auto port = server.bind(config.listen_host, config.listen_port);
    if (!port.ok()) {
        std::cerr << "vantress-sync: " << port.error() << '\n';
        return 1;
    }
    std::cerr << "vantress-sync: listening on http://" << config.listen_host << ':' << port.value()
              << " (database " << database_for_log(config.database_path) << ")\n";
    if (config.mail.mode == MailMode::DevelopmentMailbox)
        std::cerr << "vantress-sync: development mailbox on: sign-in codes are printed here and "
                     "served at GET /dev/mailbox?email= (loopback only)\n";
    std::cerr << std::flush;

    std::thread waiter([&] {
        int received = 0;
        sigwait(&signals, &received);
        std::cerr << "vantress-sync: " << strsignal(received) << ", finishing requests in flight\n";
        server.stop();
    });
    server.run();
    // run() returns after stop() or a listen failure; wake the waiter in the latter case.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    std::cerr << "vantress-sync: stopped" << std::endl;
    return 0;
}

}

int main(int argc, char** argv)
{
    // Every read and write handles buffers the size of a document (100 KiB to a few MB). By
    // default the allocator hands such blocks back to the system as soon as they are freed
    // (trimming the top of each thread's heap, or unmapping blocks past a threshold that moves
    // with use), so the next request takes page faults to get them again: at 10 clients that
    // was most of a read's cost. Blocks up to 4 MiB come from the heaps, and a heap keeps up to
    // 8 MiB free at its top; memory stays bounded by the limits on bodies in flight.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::string config_path;
    std::string init_directory;
    std::string database;
    bool development = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--config" && i + 1 < argc) {
            config_path = argv[++i];
        } else if (argument == "--init" && i + 1 < argc) {
            init_directory = argv[++i];
        } else if (argument == "--database" && i + 1 < argc) {
            database = argv[++i];
        } else if (argument == "--dev") {
            development = true;
        } else if (argument == "--version") {
            std::cout << "vantress-sync " << VANTRESS_VERSION << '\n';
            return 0;
        } else if (argument == "--help" || argument == "-h") {
            std::cout << USAGE;
            return 0;
        } else {
            std::cerr << "vantress-sync: unknown argument " << argument << '\n' << USAGE;
            return 2;
        }
    }
    int status = 2;
    if (!database.empty() && init_directory.empty()) {
        std::cerr << "vantress-sync: --database goes with --init\n" << USAGE;
        return 2;
    }
    if (!init_directory.empty())
        status = initialise(
            init_directory, development ? MailMode::DevelopmentMailbox : MailMode::Smtp, database);
    else if (!config_path.empty())
        status = serve(config_path);
    else
        std::cerr << USAGE;
    curl_global_cleanup();
    return status;
}
