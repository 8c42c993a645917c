#pragma once

#include "common/Result.h"

namespace vantress {

enum class Automation {
    Off,
    Allowed,
};

// Builds the window "main" and runs the event loop until it closes. A failure to build or run the
// shell comes back as an error text (the caller prints it and exits 101).
Result<Unit> run_desktop_shell(int argc, char** argv, Automation automation);

} // namespace vantress
