/*
 * Turns a limit's settings into a rule and a bucket name; the store does the counting.
 */
#include "RateLimiter.h"

#include "Crypto.h"

#include <algorithm>

namespace vantress::sync {

std::string stored_client_key(const std::string& client)
{
    const bool plain = client.size() <= 64
        && std::all_of(client.begin(), client.end(), [](char c) { return c > ' ' && c < 0x7f; });
    return plain ? client : "#" + sha256_hex(client);
}

// The rule's rate is per second: 30 per 60 seconds becomes 0.5. Burst is at least 1, the single
// token a request takes.
RateLimiter::RateLimiter(
    Store& store, std::string name, double per_period, double period_seconds, double burst)
    : m_store(store)
    , m_name(std::move(name))
    , m_rule { period_seconds > 0 ? per_period / period_seconds : 0, std::max(burst, 1.0) }
{
}

bool RateLimiter::allow(const std::string& key, double now)
{
    return m_store.take_rate_token(m_name + ":" + stored_client_key(key), m_rule, now);
}

} // namespace vantress::sync
