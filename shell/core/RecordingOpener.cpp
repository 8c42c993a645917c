/*
 * Provides an opener that appends each URL to a log file, one per line, instead of opening it.
 */
#include "RecordingOpener.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace vantress {

UrlOpener make_recording_opener(std::string log_path)
{
    return [log_path = std::move(log_path)](const std::string& url) -> Result<Unit> {
        std::ofstream log(log_path, std::ios::app);
        if (!log)
            return Result<Unit>::failure(
                "cannot record url in " + log_path + ": " + std::strerror(errno));
        log << url << '\n';
        // Pushes buffered output to the file so that a failed write shows in the test below.
        log.flush();
        if (!log)
            return Result<Unit>::failure("cannot record url in " + log_path);
        return Result<Unit>::success({});
    };
}

} // namespace vantress
