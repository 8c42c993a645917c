#pragma once

#include <chrono>
#include <functional>

namespace vantress::sync {

// Seconds since the Unix epoch, with a fraction. Tests replace it to move time.
using Clock = std::function<double()>;

inline Clock system_clock()
{
    return [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
}

} // namespace vantress::sync
