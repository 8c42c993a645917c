#pragma once

#include <cstddef>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>

namespace vantress::sync {

// Access tokens whose signature and claims have been checked, with those claims: checking an
// HS256 signature and parsing the claims costs more than the rest of reading a row, and neither
// changes for a given token. Only that is remembered: the caller still checks the expiry against
// its clock and looks the session up on every request, so a token is refused as soon as it
// expires or its session ends, exactly as without this. Only tokens signed with the service's
// secret get in, and at most `capacity` of them.
class VerifiedTokens {
public:
    explicit VerifiedTokens(size_t capacity = 4096)
        : m_capacity(capacity)
    {
    }

    std::optional<nlohmann::json> find(const std::string& token) const;
    // `claims` were verified for `token`; `now` lets expired tokens make room.
    void remember(const std::string& token, const nlohmann::json& claims, double now);

private:
    struct Entry {
        nlohmann::json claims;
        double expires_at;
    };

    size_t m_capacity;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace vantress::sync
