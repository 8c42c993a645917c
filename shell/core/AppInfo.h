#pragma once

#include "Version.h"

#include <string_view>

namespace vantress {

// The application record, fixed at build time. The identifier names the storage directory, so it
// must never change between releases.
inline constexpr std::string_view APP_IDENTIFIER = "com.vantressapp.app";
inline constexpr std::string_view PRODUCT_NAME = "Vantress";
inline constexpr std::string_view PACKAGE_DESCRIPTION = "Tavro — your life, in focus.";
inline constexpr std::string_view PACKAGE_NAME = "tavro";

// The one window.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr std::string_view MAIN_WINDOW_TITLE = "Vantress";
inline constexpr int MAIN_WINDOW_WIDTH = 1200;
inline constexpr int MAIN_WINDOW_HEIGHT = 800;
inline constexpr int MAIN_WINDOW_MIN_WIDTH = 900;
inline constexpr int MAIN_WINDOW_MIN_HEIGHT = 600;
inline constexpr std::string_view MAIN_WINDOW_PAGE = "app.html";

// The private origin: a custom scheme answered only by the shell's request handler.
inline constexpr std::string_view PRIVATE_SCHEME = "vantress";
inline constexpr std::string_view PRIVATE_HOST = "app";
inline constexpr std::string_view PRIVATE_ORIGIN = "vantress://app";

// Prefix of the message printed when the shell cannot start or run.
inline constexpr std::string_view FATAL_PREFIX = "error while running Tavro: ";
inline constexpr int FATAL_EXIT_CODE = 101;

} // namespace vantress
