#pragma once

#include "HttpFetch.h"
#include "StateStore.h"
#include "common/Result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <string>
#include <string_view>
#include <vector>

namespace vantress::oidc {

using PublicKey = std::shared_ptr<EVP_PKEY>;

// The RSA signing keys of a provider's published key set (JWKS), by key id. Keys of other types
// or for other uses are skipped; RSA keys under 2048 bits are refused.
struct KeySet {
    std::map<std::string, PublicKey> by_id;
};

Result<KeySet> parse_key_set(std::string_view json_text);

using KeyLookup = std::function<Result<PublicKey>(const std::string& key_id)>;

// The provider's key set, fetched on first use and kept for as long as its Cache-Control allows
// (an hour when it says nothing, a day at most). A key id it does not hold makes it fetch again,
// at most once per `refetch_interval` so that made-up ids cannot turn it into a request pump.
class KeySetCache {
public:
    KeySetCache(HttpFetch& fetch, std::string jwks_uri, Clock clock = system_seconds,
        std::int64_t refetch_interval = 30);

    Result<PublicKey> key(const std::string& key_id);

private:
    Result<Unit> refresh(std::int64_t now);

    HttpFetch& m_fetch;
    std::string m_uri;
    Clock m_clock;
    std::int64_t m_refetch_interval;
    std::mutex m_mutex;
    KeySet m_keys;
    bool m_loaded = false;
    std::int64_t m_fetched_at = 0;
    std::int64_t m_expires_at = 0;
};

struct IdTokenExpectations {
    std::vector<std::string> issuers;
    std::string audience; // our client id
    std::string nonce;
    std::int64_t now = 0;
    std::int64_t leeway = 30; // seconds of clock difference allowed on exp and iat
};

// The claims of an OpenID Connect ID token, once its RS256 signature checks out against the key
// its header names and its issuer, audience, expiry, issue time and nonce are as expected. Any
// other algorithm ("none", HS256 signed with a public key as secret, …) is refused.
Result<nlohmann::json> verify_id_token(
    std::string_view token, const KeyLookup& keys, const IdTokenExpectations& expected);

} // namespace vantress::oidc
