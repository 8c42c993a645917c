/*
 * Checks OpenID Connect ID tokens signed with RS256 and keeps the provider keys needed for that.
 * parse_key_set turns published JSON keys into OpenSSL keys, and KeySetCache fetches them, holds
 * them under its mutex and hands them out by id. verify_id_token splits the token, asks its
 * KeyLookup for the key named in the header, checks the signature and then the claims. Each
 * refusal is returned as a Result with its own text.
 */
#include "IdToken.h"

#include "Base64Url.h"

#include <algorithm>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>

namespace vantress::oidc {

namespace {

    using json = nlohmann::json;

    constexpr std::int64_t DEFAULT_KEY_SET_LIFETIME = 3600;
    constexpr std::int64_t MAX_KEY_SET_LIFETIME = 86400;
    constexpr int MIN_RSA_BITS = 2048;

    // These deleters let unique_ptr free the OpenSSL objects on each early return below.
    struct BignumDeleter {
        void operator()(BIGNUM* number) const { BN_free(number); }
    };
    struct ParamBuildDeleter {
        void operator()(OSSL_PARAM_BLD* build) const { OSSL_PARAM_BLD_free(build); }
    };
    struct ParamDeleter {
        void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
    };
    struct KeyContextDeleter {
        void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
    };
    struct DigestContextDeleter {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };

    // Reads the bytes as an unsigned big-endian number, the form a JWK uses: 01 00 01 gives 65537.
    std::unique_ptr<BIGNUM, BignumDeleter> bignum_from(const std::string& bytes)
    {
        return std::unique_ptr<BIGNUM, BignumDeleter>(
            BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()),
                static_cast<int>(bytes.size()), nullptr));
    }

    // Returns null on any failure. n and e must stay alive until OSSL_PARAM_BLD_to_param has run,
    // because the builder reads them there.
    PublicKey rsa_public_key(const std::string& modulus, const std::string& exponent)
    {
        const auto n = bignum_from(modulus);
        const auto e = bignum_from(exponent);
        std::unique_ptr<OSSL_PARAM_BLD, ParamBuildDeleter> build(OSSL_PARAM_BLD_new());
        if (!n || !e || !build
            || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get())
            || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
            return nullptr;
        std::unique_ptr<OSSL_PARAM, ParamDeleter> params(OSSL_PARAM_BLD_to_param(build.get()));
        std::unique_ptr<EVP_PKEY_CTX, KeyContextDeleter> context(
            EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
        EVP_PKEY* key = nullptr;
        if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1
            || EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
            return nullptr;
        // The shared pointer takes ownership of the key. A caller's copy therefore stays valid
        // when a refresh replaces the whole key set.
        return PublicKey(key, EVP_PKEY_free);
    }

    // A missing member and one that is not a string both give an empty string, so callers treat
    // empty as absent.
    std::string text_member(const json& object, const char* name)
    {
        const auto found = object.find(name);
        return found != object.end() && found->is_string() ? found->get<std::string>()
                                                           : std::string();
    }

    // Accepts fractions and cuts them off: 1700000000.9 becomes 1700000000. The range test comes
    // before the cast because converting a double that does not fit an int64_t is undefined.
    std::optional<std::int64_t> time_member(const json& object, const char* name)
    {
        const auto found = object.find(name);
        if (found == object.end() || !found->is_number())
            return std::nullopt;
        const double value = found->get<double>();
        if (!(value > -1e15 && value < 1e15))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }

    // The claim may be one string or an array. For the array ["us", "other"], being listed is not
    // enough: azp must also be "us".
    bool audience_matches(const json& claims, const std::string& audience)
    {
        const auto aud = claims.find("aud");
        if (aud == claims.end())
            return false;
        if (aud->is_string())
            return aud->get<std::string>() == audience;
        if (!aud->is_array() || aud->empty())
            return false;
        const bool listed = std::any_of(aud->begin(), aud->end(), [&](const json& entry) {
            return entry.is_string() && entry.get<std::string>() == audience;
        });
        // With several audiences the token must say it was issued to us.
        return listed && (aud->size() == 1 || text_member(claims, "azp") == audience);
    }

    // Only a result of 1 counts as a match; OpenSSL returns 0 for a wrong signature and may return
    // a negative value for other errors. With an RSA key and no padding set, the check uses PKCS
    // #1 v1.5, as RS256 requires.
    bool verify_rs256(
        const PublicKey& key, std::string_view signed_part, const std::string& signature)
    {
        std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
        return context
            && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1
            && EVP_DigestVerify(context.get(),
                   reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                   reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size())
            == 1;
    }

    // Parsing runs with exceptions off, so bad JSON gives a discarded value instead of a throw.
    // Requiring an object lets callers look up members without testing the type again.
    std::optional<json> json_segment(std::string_view segment)
    {
        const auto bytes = base64url_decode(segment);
        if (!bytes)
            return std::nullopt;
        json value = json::parse(*bytes, nullptr, false);
        if (value.is_discarded() || !value.is_object())
            return std::nullopt;
        return value;
    }

} // namespace

// Entries that cannot be used are skipped, not treated as errors, so a success may hold an empty
// set.
Result<KeySet> parse_key_set(std::string_view json_text)
{
    const json document = json::parse(json_text, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("keys")
        || !document["keys"].is_array())
        return Result<KeySet>::failure("the key set is not a JSON key set");
    KeySet set;
    for (const json& entry : document["keys"]) {
        if (!entry.is_object() || text_member(entry, "kty") != "RSA")
            continue;
        const std::string use = text_member(entry, "use");
        const std::string alg = text_member(entry, "alg");
        // use and alg are optional: a key that omits them is accepted, and one that gives another
        // value is skipped.
        if ((!use.empty() && use != "sig") || (!alg.empty() && alg != "RS256"))
            continue;
        const auto modulus = base64url_decode(text_member(entry, "n"));
        const auto exponent = base64url_decode(text_member(entry, "e"));
        if (!modulus || !exponent || modulus->empty() || exponent->empty())
            continue;
        PublicKey key = rsa_public_key(*modulus, *exponent);
        if (!key || EVP_PKEY_get_bits(key.get()) < MIN_RSA_BITS)
            continue;
        // A later entry with the same id replaces the earlier one. Keys without an id share the
        // empty id, so the last of them stays.
        set.by_id[text_member(entry, "kid")] = std::move(key);
    }
    return Result<KeySet>::success(std::move(set));
}

// Keeps a reference to the fetcher, which must outlive the cache.
KeySetCache::KeySetCache(
    HttpFetch& fetch, std::string jwks_uri, Clock clock, std::int64_t refetch_interval)
    : m_fetch(fetch)
    , m_uri(std::move(jwks_uri))
    , m_clock(std::move(clock))
    , m_refetch_interval(refetch_interval)
{
}

// Must be called with m_mutex held. The time is recorded before the request, so that once a set is
// loaded a failed attempt also counts towards the refetch interval. The old keys are replaced
// after a complete, parsed reply and stay in place on any failure.
Result<Unit> KeySetCache::refresh(std::int64_t now)
{
    m_fetched_at = now;
    const auto reply = m_fetch.get(m_uri);
    if (!reply.ok())
        return Result<Unit>::failure("cannot fetch the provider's keys: " + reply.error());
    if (reply.value().status != 200)
        return Result<Unit>::failure(
            "the provider's keys answered " + std::to_string(reply.value().status));
    auto keys = parse_key_set(reply.value().body);
    if (!keys.ok())
        return Result<Unit>::failure(keys.error());
    m_keys = std::move(keys.value());
    m_loaded = true;
    // No max-age gives 3600 seconds, 604800 is cut to 86400, and 0 makes the set expire at once,
    // so the next call tries to fetch again if the interval allows.
    m_expires_at = now
        + std::clamp(reply.value().max_age.value_or(DEFAULT_KEY_SET_LIFETIME), std::int64_t { 0 },
            MAX_KEY_SET_LIFETIME);
    return Result<Unit>::success({});
}

// The mutex is held during the fetch too, so threads that need a key at the same moment wait for
// one request instead of each sending their own.
Result<PublicKey> KeySetCache::key(const std::string& key_id)
{
    const std::int64_t now = m_clock();
    std::lock_guard lock(m_mutex);
    const auto lookup = [&]() -> PublicKey {
        if (const auto found = m_keys.by_id.find(key_id); found != m_keys.by_id.end())
            return found->second;
        // A token without a key id can only mean the one key of a single-key set.
        if (key_id.empty() && m_keys.by_id.size() == 1)
            return m_keys.by_id.begin()->second;
        return nullptr;
    };
    // An expired set counts as a miss here even when it holds the id, which leads to the refresh
    // below.
    PublicKey key = m_loaded && now < m_expires_at ? lookup() : nullptr;
    if (!key) {
        // With an interval of 30 and a fetch at 100, an unknown id at 110 is answered from the
        // held keys, while one at 130 fetches again. Until a first load succeeds, each call tries.
        if (!m_loaded || now - m_fetched_at >= m_refetch_interval) {
            const auto refreshed = refresh(now);
            if (!refreshed.ok() && !m_loaded)
                return Result<PublicKey>::failure(refreshed.error());
        }
        // When the provider cannot be reached just now, the keys it gave before still serve.
        key = lookup();
    }
    if (!key)
        return Result<PublicKey>::failure("no signing key with id \"" + key_id + "\"");
    return Result<PublicKey>::success(std::move(key));
}

Result<nlohmann::json> verify_id_token(
    std::string_view token, const KeyLookup& keys, const IdTokenExpectations& expected)
{
    using Outcome = Result<nlohmann::json>;
    const size_t first_dot = token.find('.');
    const size_t second_dot
        = first_dot == std::string_view::npos ? first_dot : token.find('.', first_dot + 1);
    // Requires exactly two dots. If the first is missing, second_dot is npos as well, so one test
    // covers both cases.
    if (second_dot == std::string_view::npos || token.find('.', second_dot + 1) != token.npos)
        return Outcome::failure("the ID token is not a signed JWT");
    const auto header = json_segment(token.substr(0, first_dot));
    // In "aaa.bbb.ccc" the dots are at 3 and 7, so the claims are the 3 characters from position
    // 4.
    const auto claims = json_segment(token.substr(first_dot + 1, second_dot - first_dot - 1));
    const auto signature = base64url_decode(token.substr(second_dot + 1));
    if (!header || !claims || !signature)
        return Outcome::failure("the ID token is not a signed JWT");
    // Refused before the key lookup, so a token with another algorithm cannot cause a key fetch.
    if (text_member(*header, "alg") != "RS256")
        return Outcome::failure("the ID token's algorithm is not RS256");
    const auto key = keys(text_member(*header, "kid"));
    if (!key.ok())
        return Outcome::failure(key.error());
    // The signature covers the encoded text up to the second dot, not the decoded JSON.
    if (!verify_rs256(key.value(), token.substr(0, second_dot), *signature))
        return Outcome::failure("the ID token's signature does not match");

    // The claims are first read here, after the signature has matched; keep new claim checks below
    // that point.
    const std::string issuer = text_member(*claims, "iss");
    if (issuer.empty()
        || std::find(expected.issuers.begin(), expected.issuers.end(), issuer)
            == expected.issuers.end())
        return Outcome::failure("the ID token comes from another issuer");
    if (!audience_matches(*claims, expected.audience))
        return Outcome::failure("the ID token is meant for another client");
    // Stricter than the audience check: when azp is present it must name us, even if there is a
    // single audience.
    const auto azp = claims->find("azp");
    if (azp != claims->end() && (!azp->is_string() || azp->get<std::string>() != expected.audience))
        return Outcome::failure("the ID token is meant for another client");
    const auto expires = time_member(*claims, "exp");
    const auto issued = time_member(*claims, "iat");
    if (!expires || !issued)
        return Outcome::failure("the ID token has no expiry or issue time");
    // With exp 1000 and a leeway of 30, the token is accepted at 1029 and refused at 1030.
    if (*expires + expected.leeway <= expected.now)
        return Outcome::failure("the ID token has expired");
    // With iat 1000 and a leeway of 30, the token is accepted from 970 on.
    if (*issued - expected.leeway > expected.now)
        return Outcome::failure("the ID token is issued in the future");
    // An empty expected nonce is refused outright. Otherwise it would equal the empty string that
    // text_member gives for a token without a nonce.
    if (expected.nonce.empty() || text_member(*claims, "nonce") != expected.nonce)
        return Outcome::failure("the ID token's nonce does not match");
    if (text_member(*claims, "sub").empty())
        return Outcome::failure("the ID token names no subject");
    return Outcome::success(*claims);
}

} // namespace vantress::oidc
