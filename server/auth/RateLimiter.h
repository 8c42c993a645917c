#pragma once

#include "../store/Store.h"

#include <string>

namespace vantress::sync {

// Token buckets per key (a client address, or "" for the whole service), kept in the store so
// that every service process on it counts against the same budget: `burst` requests at once,
// refilled at `per_period` requests every `period_seconds`.
class RateLimiter {
public:
    // `name` tells this limit's buckets from those of the others in the store.
    RateLimiter(
        Store& store, std::string name, double per_period, double period_seconds, double burst);

    // Takes one token for `key` at time `now` (seconds); false when the bucket is empty.
    bool allow(const std::string& key, double now);

private:
    Store& m_store;
    std::string m_name;
    RateRule m_rule;
};

// A client's name as the store keeps it: printable ASCII as it is, anything else (or anything
// long) as its hash, so that no header value can make a key the database refuses or one that
// grows without bound.
std::string stored_client_key(const std::string& client);

} // namespace vantress::sync
