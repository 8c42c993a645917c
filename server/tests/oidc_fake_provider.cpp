/*
 * Plays an OpenID Connect provider over HTTP on the loopback address, with RSA keys made at
 * start-up. A sign-in visits /authorize, which stores the nonce and redirect address under a new
 * code; /token trades that code once for a signed ID token, and /jwks publishes the key to check
 * it with. Handlers run on the server's threads while the test changes settings from its own, so
 * the grants, the refusal and the token edit are used under m_mutex. The constructor returns once
 * the server runs or its wait ends, and the destructor stops it.
 */
#include "oidc_fake_provider.h"

#include "Base64Url.h"

#include <chrono>
#include <httplib.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/rsa.h>
#include <stdexcept>

namespace vantress::oidc::fake {

using json = nlohmann::json;

namespace {

    std::string bignum_param(EVP_PKEY* key, const char* name)
    {
        // Starts as null so that OpenSSL allocates the number, which then has to be freed here.
        BIGNUM* number = nullptr;
        if (EVP_PKEY_get_bn_param(key, name, &number) != 1)
            throw std::runtime_error("cannot read the test key");
        std::string bytes(static_cast<size_t>(BN_num_bytes(number)), '\0');
        // Writes big-endian bytes without leading zeros, the form a JWK needs for its n and e.
        BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
        BN_free(number);
        return bytes;
    }

    std::int64_t now_seconds()
    {
        return std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

} // namespace

TestSigningKey::TestSigningKey(std::string key_id, int bits)
    : m_key_id(std::move(key_id))
    , m_key(EVP_RSA_gen(static_cast<unsigned>(bits)), EVP_PKEY_free)
{
    if (!m_key)
        throw std::runtime_error("cannot make a test key");
}

// Gives out the public half alone: the modulus and the exponent, under the key's id.
json TestSigningKey::jwk() const
{
    return { { "kty", "RSA" }, { "use", "sig" }, { "alg", "RS256" }, { "kid", m_key_id },
        { "n", base64url_encode(bignum_param(m_key.get(), OSSL_PKEY_PARAM_RSA_N)) },
        { "e", base64url_encode(bignum_param(m_key.get(), OSSL_PKEY_PARAM_RSA_E)) } };
}

std::string TestSigningKey::sign(const json& header, const json& claims) const
{
    const std::string signed_part
        = base64url_encode(header.dump()) + "." + base64url_encode(claims.dump());
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t length = 0;
    std::string signature;
    // Signing takes two calls: the first, with no buffer, reports the largest size, and the second
    // writes the signature and sets its real length.
    if (EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, m_key.get()) == 1
        && EVP_DigestSign(context, nullptr, &length,
               reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size())
            == 1) {
        signature.resize(length);
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
            reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size());
        signature.resize(length);
    }
    EVP_MD_CTX_free(context);
    return signed_part + "." + base64url_encode(signature);
}

// Takes the third part from the caller as it is, so a test can build tokens with an empty or
// made-up signature.
std::string unsigned_token(const json& header, const json& claims, const std::string& signature)
{
    return base64url_encode(header.dump()) + "." + base64url_encode(claims.dump()) + "."
        + base64url_encode(signature);
}

FakeProvider::FakeProvider()
    : m_key(std::make_unique<TestSigningKey>("fake-key-1"))
    , m_other_key(std::make_unique<TestSigningKey>("fake-key-1"))
    , m_server(std::make_unique<httplib::Server>())
{
    m_server->Get("/jwks", [this](const httplib::Request&, httplib::Response& response) {
        ++m_key_set_fetches;
        // Allows clients to keep the keys for an hour; the counter above shows whether they do.
        response.set_header("Cache-Control", "public, max-age=3600");
        response.set_content(json { { "keys", { m_key->jwk() } } }.dump(), "application/json");
    });

    m_server->Get(
        "/authorize", [this](const httplib::Request& request, httplib::Response& response) {
            const std::string code = random_token(16);
            const std::string redirect_uri = request.get_param_value("redirect_uri");
            {
                std::lock_guard lock(m_mutex);
                if (!m_refusal.empty()) {
                    // The state goes back with a refusal too, so the client can match it to the
                    // sign-in it began. No grant is stored on this path.
                    response.set_redirect(redirect_uri + "?"
                        + form_encode({ { "error", m_refusal },
                            { "error_description", "The user did not approve the sign-in" },
                            { "state", request.get_param_value("state") } }));
                    return;
                }
                m_grants[code] = { request.get_param_value("nonce"), redirect_uri };
            }
            response.set_redirect(redirect_uri + "?"
                + form_encode({ { "code", code }, { "state", request.get_param_value("state") },
                    { "scope", "email openid" } }));
        });

    m_server->Post("/token", [this](const httplib::Request& request, httplib::Response& response) {
        ++m_token_requests;
        Grant grant;
        {
            std::lock_guard lock(m_mutex);
            const auto found = m_grants.find(request.get_param_value("code"));
            if (found != m_grants.end()) {
                grant = found->second;
                // The code is spent as soon as it is presented, even if a check below then refuses
                // the request.
                m_grants.erase(found);
            }
        }
        // An unknown or used code leaves grant empty, which the redirect_uri check catches;
        // otherwise the address must equal the one given to /authorize.
        if (request.get_param_value("grant_type") != "authorization_code"
            || request.get_param_value("client_id") != CLIENT_ID
            || request.get_param_value("client_secret") != CLIENT_SECRET
            || grant.redirect_uri.empty()
            || request.get_param_value("redirect_uri") != grant.redirect_uri) {
            response.status = 400;
            response.set_content(R"({"error":"invalid_grant"})", "application/json");
            return;
        }
        const std::int64_t now = now_seconds();
        json header { { "alg", "RS256" }, { "kid", m_key->key_id() }, { "typ", "JWT" } };
        json claims { { "iss", base_url() }, { "aud", CLIENT_ID }, { "azp", CLIENT_ID },
            { "sub", "110248495921238986420" }, { "email", "Ada.Lovelace@Example.org" },
            { "email_verified", true }, { "name", "Ada Lovelace" }, { "nonce", grant.nonce },
            { "iat", now }, { "exp", now + 3600 } };
        std::function<void(json&, json&)> edit;
        {
            std::lock_guard lock(m_mutex);
            // Copied under the lock but run after it is released, so an edit may call the
            // provider's setters without a deadlock.
            edit = m_edit;
        }
        if (edit)
            edit(header, claims);
        // The header still names the published key's id, whichever key signs. Signing comes after
        // the edit, so altered claims carry a matching signature.
        const TestSigningKey& signer = m_unpublished ? *m_other_key : *m_key;
        response.set_content(
            json { { "access_token", "ya29.provider-access" }, { "expires_in", 3599 },
                { "token_type", "Bearer" }, { "scope", "openid email" },
                { "id_token", signer.sign(header, claims) } }
                .dump(),
            "application/json");
    });

    // Binding comes before the thread starts, so the port is known, and a failure can throw, while
    // there is no thread to join.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("the fake provider cannot listen");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Waits up to 5 seconds, 500 times 10 ms, so that a test's first request does not arrive
    // before the server runs.
    for (int wait = 0; wait < 500 && !m_server->is_running(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

FakeProvider::~FakeProvider()
{
    // Makes listen_after_bind return; without it the join below would wait forever.
    m_server->stop();
    m_thread.join();
}

ProviderSettings FakeProvider::settings() const
{
    ProviderSettings settings;
    settings.client_id = CLIENT_ID;
    settings.client_secret = CLIENT_SECRET;
    settings.authorization_endpoint = base_url() + "/authorize";
    settings.token_endpoint = base_url() + "/token";
    settings.jwks_uri = base_url() + "/jwks";
    // The same address as the iss claim in the ID tokens, which a client compares with this list.
    settings.issuers = { base_url() };
    return settings;
}

// An empty error turns refusals off again, since /authorize tests for an empty string.
void FakeProvider::refuse_sign_ins(std::string error)
{
    std::lock_guard lock(m_mutex);
    m_refusal = std::move(error);
}

// Applies to later token requests until replaced; an empty function removes it.
void FakeProvider::set_id_token_edit(std::function<void(json& header, json& claims)> edit)
{
    std::lock_guard lock(m_mutex);
    m_edit = std::move(edit);
}

} // namespace vantress::oidc::fake
