#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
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
    // Kept in a cookie of the browser that started the sign-in; the callback must bring it back,
    // so that a callback address sent to someone else signs nobody in.
    std::string browser_binding;
};

// The sign-ins under way: each `state` handed to the provider is good for one callback within its
// lifetime. Bounded, because anyone can start a sign-in, and fair, so that a flood from one client
// cannot push out the sign-ins of others: a client holds at most `per_client` (past it, its own
// oldest goes), and when the whole store is full the client holding the most gives up its oldest.
class PendingSignIns {
public:
    virtual ~PendingSignIns() = default;

    // A new random state and nonce for a sign-in that returns to `redirect_to`, started by
    // `client` (its address).
    virtual std::pair<std::string, PendingSignIn> begin(
        std::string redirect_to, std::string client = {})
        = 0;

    // The sign-in of `state`, removed so that it cannot be used again; nothing when unknown, used
    // or expired.
    virtual std::optional<PendingSignIn> take(const std::string& state) = 0;

    virtual bool contains(const std::string& state) = 0;
};

// The sign-ins under way in this process's memory, for a provider used on its own; the sync
// service keeps them in its database instead, shared by all its processes.
class StateStore final : public PendingSignIns {
public:
    StateStore(std::int64_t lifetime_seconds, size_t capacity, Clock clock = system_seconds,
        size_t per_client = 16);

    std::pair<std::string, PendingSignIn> begin(
        std::string redirect_to, std::string client = {}) override;
    std::optional<PendingSignIn> take(const std::string& state) override;
    bool contains(const std::string& state) override;

private:
    struct Entry {
        PendingSignIn sign_in;
        std::string client;
    };
    void drop_expired(std::int64_t now);
    void drop_oldest_of(const std::string& client);
    void forget(std::unordered_map<std::string, Entry>::iterator found);

    std::int64_t m_lifetime;
    size_t m_capacity;
    size_t m_per_client;
    Clock m_clock;
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_pending;
    // Each client's pending states, oldest first.
    std::unordered_map<std::string, std::deque<std::string>> m_by_client;
    std::deque<std::string> m_order; // oldest first; may name states already taken
};

} // namespace vantress::oidc
