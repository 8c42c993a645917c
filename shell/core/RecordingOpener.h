#pragma once

#include "Bridge.h"

#include <string>

namespace vantress {

// A URL opener that appends each URL as one line to `log_path` instead of launching anything.
// Tests select it through VANTRESS_URL_OPENER_LOG so no browser is needed.
UrlOpener make_recording_opener(std::string log_path);

} // namespace vantress
