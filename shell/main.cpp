// vantress — the desktop program: the planner window, or with --serve the same asset table over
// loopback HTTP for browsers and machines without a display.
#include "core/AppInfo.h"
#include "core/AssetTable.h"
#include "gtk/DesktopShell.h"
#include "serve/HttpServer.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view USAGE
    = "usage: vantress [--automation]\n"
      "       vantress --serve [HOST:]PORT   serve the planner over HTTP (default host 127.0.0.1)\n"
      "       vantress --version\n";

// Returns the exit code instead of exiting, so that main still returns normally and its locals are
// destroyed.
int fatal(std::string_view description)
{
    std::cerr << vantress::FATAL_PREFIX << description << std::endl;
    return vantress::FATAL_EXIT_CODE;
}

void announce(const std::string& address)
{
    std::printf("serving the planner at http://%s/app\n", address.c_str());
    // Output to a pipe is held in a buffer, and run() blocks right after this. Without the flush a
    // program waiting for the line might never see it.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    auto automation = vantress::Automation::Off;
    const char* serve_address = nullptr;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "--serve") {
            if (index + 1 >= argc) {
                std::cerr << USAGE;
                return 2;
            }
            // The next argument is taken whatever it looks like: in "--serve --help" the address
            // is "--help", which parse_serve_address refuses as a port.
            serve_address = argv[++index];
        } else if (argument == "--automation") {
            automation = vantress::Automation::Allowed;
        } else if (argument == "--version") {
            std::cout << vantress::PRODUCT_NAME << ' ' << vantress::APP_VERSION << '\n';
            return 0;
        } else if (argument == "--help" || argument == "-h") {
            std::cout << USAGE;
            return 0;
        } else if (!argument.starts_with("--g")) {
            // "--g..." options (--gtk-debug, --g-fatal-warnings, ...) are left to GTK.
            std::cerr << "unknown option " << argument << '\n' << USAGE;
            return 2;
        }
    }

    // Serve mode returns before the desktop shell is started, so --automation has no effect here.
    // The exit code is 2 for a bad address, 1 when binding or accepting fails and 0 after a normal
    // stop.
    if (serve_address) {
        const auto address = vantress::parse_serve_address(serve_address);
        if (!address.ok()) {
            std::cerr << address.error() << '\n';
            return 2;
        }
        vantress::HttpServer server(vantress::built_in_assets());
        const auto bound = server.bind(address.value());
        if (!bound.ok()) {
            std::cerr << bound.error() << '\n';
            return 1;
        }
        // Printed only once bind() has succeeded, and with the address it reports, so a reader of
        // the line can connect at once.
        announce(bound.value());
        const auto served = server.run();
        if (!served.ok()) {
            std::cerr << served.error() << '\n';
            return 1;
        }
        return 0;
    }

    // The arguments go on unchanged, including the "--g..." ones that the loop let through.
    const auto ran = vantress::run_desktop_shell(argc, argv, automation);
    if (!ran.ok())
        return fatal(ran.error());
    return 0;
}
