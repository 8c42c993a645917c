#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vantress::oidc {

using Clock = std::function<std::int64_t()>; // unix seconds

std::int64_t system_seconds();

struct PendingSignIn {
    std::string redirect_to;
    std::string nonce;
    std::int64_t created_at = 0;
};

// The sign-ins under way: each `state` handed to the provider is good for one callback within its
// lifetime. Bounded, because anyone can start a sign-in: past `capacity` the oldest one goes.
class StateStore {
public:
    StateStore(std::int64_t lifetime_seconds, size_t capacity, Clock clock = system_seconds);

    // A new random state and nonce for a sign-in that returns to `redirect_to`.
    std::pair<std::string, PendingSignIn> begin(std::string redirect_to);

    // The sign-in of `state`, removed so that it cannot be used again; nothing when unknown, used
    // or expired.
    std::optional<PendingSignIn> take(const std::string& state);

private:
    void drop_expired(std::int64_t now);

    std::int64_t m_lifetime;
    size_t m_capacity;
    Clock m_clock;
    std::mutex m_mutex;
    std::unordered_map<std::string, PendingSignIn> m_pending;
    std::deque<std::string> m_order; // oldest first; may name states already taken
};

} // namespace vantress::oidc
