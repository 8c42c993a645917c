#pragma once

#include "SignIn.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace vantress::oidc::fake {

// An RSA key pair that signs tokens the way a provider does.
class TestSigningKey {
public:
    explicit TestSigningKey(std::string key_id, int bits = 2048);

    const std::string& key_id() const { return m_key_id; }
    PublicKey public_key() const { return m_key; }
    nlohmann::json jwk() const;

    // header.payload.signature with an RS256 signature over the first two parts.
    std::string sign(const nlohmann::json& header, const nlohmann::json& claims) const;

private:
    std::string m_key_id;
    PublicKey m_key;
};

// "header.payload.signature" with the given signature bytes, for tokens no key signed.
std::string unsigned_token(
    const nlohmann::json& header, const nlohmann::json& claims, const std::string& signature);

// A small OpenID Connect provider on a loopback port: /authorize approves at once and sends the
// browser back with a code (or, while sign-ins are refused, with an error as a provider does when
// the user cancels), /token redeems the code for an ID token signed with its own key,
// /jwks publishes that key.
class FakeProvider {
public:
    static constexpr const char* CLIENT_ID = "vantress-test-client";
    static constexpr const char* CLIENT_SECRET = "test-client-secret-not-for-use";

    FakeProvider();
    ~FakeProvider();

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    ProviderSettings settings() const;

    // Applied to the next ID tokens before signing, to make them wrong in one way.
    void set_id_token_edit(
        std::function<void(nlohmann::json& header, nlohmann::json& claims)> edit);
    // While set, /authorize sends the browser back with this OAuth error instead of a code.
    void refuse_sign_ins(std::string error);
    // Signs ID tokens with a key the key set does not publish under that id.
    void sign_with_unpublished_key(bool enabled) { m_unpublished = enabled; }

    int key_set_fetches() const { return m_key_set_fetches; }
    int token_requests() const { return m_token_requests; }
    const TestSigningKey& key() const { return *m_key; }

private:
    struct Grant {
        std::string nonce;
        std::string redirect_uri;
    };

    std::unique_ptr<TestSigningKey> m_key;
    std::unique_ptr<TestSigningKey> m_other_key;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::map<std::string, Grant> m_grants;
    std::function<void(nlohmann::json&, nlohmann::json&)> m_edit;
    std::string m_refusal;
    std::atomic<bool> m_unpublished { false };
    std::atomic<int> m_key_set_fetches { 0 };
    std::atomic<int> m_token_requests { 0 };
};

} // namespace vantress::oidc::fake
