#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vantress::sync {

// Token buckets per key (a client address, or "" for the whole service): `burst` requests at
// once, refilled at `per_period` requests every `period_seconds`.
class RateLimiter {
public:
    RateLimiter(double per_period, double period_seconds, double burst);

    // Takes one token for `key` at time `now` (seconds); false when the bucket is empty.
    bool allow(const std::string& key, double now);

private:
    struct Bucket {
        double tokens;
        double updated;
    };

    double m_rate; // tokens per second
    double m_burst;
    std::mutex m_mutex;
    std::unordered_map<std::string, Bucket> m_buckets;
};

} // namespace vantress::sync
