#include "VerifiedTokens.h"

namespace vantress::sync {

std::optional<nlohmann::json> VerifiedTokens::find(const std::string& token) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(token);
    if (found == m_entries.end())
        return std::nullopt;
    return found->second.claims;
}

void VerifiedTokens::remember(const std::string& token, const nlohmann::json& claims, double now)
{
    const auto expiry = claims.find("exp");
    if (expiry == claims.end() || !expiry->is_number())
        return;
    std::lock_guard lock(m_mutex);
    if (m_entries.size() >= m_capacity) {
        // Expired tokens go first; if every one is still live, start afresh: the bound holds
        // and the tokens in use come back on their next request.
        std::erase_if(m_entries, [&](const auto& entry) { return entry.second.expires_at < now; });
        if (m_entries.size() >= m_capacity)
            m_entries.clear();
    }
    m_entries.insert_or_assign(token, Entry { claims, expiry->get<double>() });
}

} // namespace vantress::sync
