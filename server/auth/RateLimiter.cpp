#include "RateLimiter.h"

#include <algorithm>

namespace vantress::sync {

RateLimiter::RateLimiter(double per_period, double period_seconds, double burst)
    : m_rate(period_seconds > 0 ? per_period / period_seconds : 0)
    , m_burst(std::max(burst, 1.0))
{
}

bool RateLimiter::allow(const std::string& key, double now)
{
    std::lock_guard lock(m_mutex);
    // Full buckets carry no information; dropping them keeps the map small under many clients.
    if (m_buckets.size() > 10000) {
        std::erase_if(m_buckets, [&](const auto& entry) {
            return entry.second.tokens + (now - entry.second.updated) * m_rate >= m_burst;
        });
    }
    auto [found, inserted] = m_buckets.try_emplace(key, Bucket { m_burst, now });
    Bucket& bucket = found->second;
    if (!inserted) {
        bucket.tokens = std::min(m_burst, bucket.tokens + (now - bucket.updated) * m_rate);
        bucket.updated = now;
    }
    if (bucket.tokens < 1)
        return false;
    bucket.tokens -= 1;
    return true;
}

} // namespace vantress::sync
