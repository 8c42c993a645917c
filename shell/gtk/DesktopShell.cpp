#include "DesktopShell.h"

namespace vantress {

Result<Unit> run_desktop_shell(int, char**, Automation)
{
    return Result<Unit>::failure("the desktop window is not built yet");
}

} // namespace vantress
