/*
 * Tests the parts of the sign-in library one at a time and without a network, from text decoding
 * and redirect rules to token verification and key caching. Time comes in as a number or a clock
 * function, and key set answers come from a scripted fetch, so expiry and key rotation need no
 * waiting. Several tests are tables whose refused cases mostly differ from a good input in one
 * point, so a failure names the rule that broke. Two RSA keys share one key id, so a token can
 * name a published key and still carry the wrong signature.
 */
#include "Base64Url.h"
#include "IdToken.h"
#include "RedirectPolicy.h"
#include "SignIn.h"
#include "StateStore.h"
#include "oidc_fake_provider.h"

#include <gtest/gtest.h>
#include <set>

using namespace vantress;
using namespace vantress::oidc;
using json = nlohmann::json;

namespace {

// Made at first use and then shared, because generating an RSA key is slow and the tests never
// change it.
const fake::TestSigningKey& signing_key()
{
    static const fake::TestSigningKey key("key-a");
    return key;
}

// Has the same id as signing_key but is a different pair. A lookup by id succeeds for its tokens,
// so the signature check has to catch them.
const fake::TestSigningKey& stranger_key()
{
    static const fake::TestSigningKey key("key-a");
    return key;
}

} // namespace

TEST(Base64Url, RoundTripsEveryLengthAndRefusesMalformedText)
{
    // Lengths 0 to 4 cover each remainder of a division by three, where the encoded text ends
    // differently. The last value is given its size because it contains a zero byte, at which a
    // plain C string would end.
    for (const std::string& bytes : { std::string(), std::string("f"), std::string("fo"),
             std::string("foo"), std::string("foob"), std::string("\xff\xfe\x00", 3) })
        EXPECT_EQ(base64url_decode(base64url_encode(bytes)), bytes);
    // The bits 111110 111111 1111 give the values 62, 63 and, padded with two zero bits, 60. The
    // first two are where this alphabet has - and _ in place of + and /.
    EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
    // "Z" is too short: one character holds 6 bits, less than a byte. "Zh" decodes to "f" with
    // leftover bits 0001; the proper form is "Zg", and accepting both would give one value two
    // spellings.
    for (const std::string text : { "Zm9v=", "Zm9v+", "Zm9v/", "Z", "Zm9 v", "Zh" })
        EXPECT_FALSE(base64url_decode(text)) << text;
}

TEST(RedirectPolicy, KeepsAllowedAddressesAndSendsEverythingElseToTheSite)
{
    // A single star stays within one label of the host: *.example.net takes beta.example.net but
    // neither a.b.example.net nor a text with a slash in it. In the first pattern the colon after
    // localhost is literal, so localhost.evil.com:80 does not match.
    const RedirectPolicy policy { "https://plan.example.org/#home",
        { "http://localhost:*/**", "https://*.example.net/app", "vantress://callback" } };
    // The site without its #home, since the fragment is where the session will be put.
    const std::string site = "https://plan.example.org/";
    // An address on the site's own scheme, host and port is kept with its path. Upper case and the
    // default port 443 count as equal, yet the address comes back as it was written. A fragment is
    // cut off, so "#stale=1" cannot mix with the new tokens.
    const struct {
        const char* requested;
        std::string expected;
    } cases[] = {
        { "https://plan.example.org/app", "https://plan.example.org/app" },
        { "HTTPS://Plan.Example.org:443/app?x=1", "HTTPS://Plan.Example.org:443/app?x=1" },
        { "https://plan.example.org/app#stale=1", "https://plan.example.org/app" },
        { "http://localhost:5173/app", "http://localhost:5173/app" },
        { "https://beta.example.net/app", "https://beta.example.net/app" },
        { "vantress://callback", "vantress://callback" },
        // other scheme, port or host
        { "http://plan.example.org/app", site },
        { "https://plan.example.org:8443/app", site },
        { "https://evil.example.com/app", site },
        // tricks on the host
        { "https://plan.example.org@evil.example.com/app", site },
        { "https://plan.example.org.evil.example.com/app", site },
        { "https://a.b.example.net/app", site },
        { "https://evil.com/.example.net/app", site },
        { "http://localhost.evil.com:80/app", site },
        { "https://plan.example.org\\@evil.example.com/", site },
        { "https://plan.example.org/app\r\nSet-Cookie: x=1", site },
        // not absolute addresses
        { "//evil.example.com/app", site },
        { "javascript:alert(1)", site },
        { "/app", site },
        { "", site },
    };
    // In the host cases the text before an @ is a user name and not the host, and parsers disagree
    // on a backslash. The line break would add a header of its own if it were copied into
    // Location.
    for (const auto& test : cases)
        EXPECT_EQ(policy.resolve(test.requested), test.expected) << test.requested;
}

TEST(StateStore, GivesEachStateBackOnceWithinItsLifetime)
{
    // The store reads this variable through its clock, so the test moves time by adding to it.
    std::int64_t now = 1000;
    StateStore store(600, 3, [&] { return now; });
    // begin returns the state for the address line together with what is remembered under it; the
    // nonce in that record later has to match the ID token.
    auto [first, pending] = store.begin("https://plan.example.org/app");
    auto [second, unused] = store.begin("https://plan.example.org/app");
    EXPECT_NE(first, second);
    EXPECT_NE(pending.nonce, unused.nonce);
    // 43 characters is what 32 random bytes take in base64url without padding: 256 bits divided by
    // 6, rounded up.
    EXPECT_GE(first.size(), 43u);

    // take removes what it returns, which is why the same call fails below.
    const auto taken = store.take(first);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->redirect_to, "https://plan.example.org/app");
    EXPECT_EQ(taken->nonce, pending.nonce);
    EXPECT_FALSE(store.take(first)) << "a state is good for one callback";
    EXPECT_FALSE(store.take("made-up"));

    // Begun at 1000 with a lifetime of 600, the second state is refused at exactly 1600, so the
    // last moment no longer counts.
    now += 600;
    EXPECT_FALSE(store.take(second)) << "expired";
}

TEST(StateStore, DropsTheOldestSignInsBeyondItsCapacity)
{
    // The clock stands still, so nothing expires and the order of the begin calls alone decides
    // which state is oldest. The third one exceeds the capacity of 2.
    StateStore store(600, 2, [] { return std::int64_t { 0 }; });
    const std::string oldest = store.begin("a").first;
    const std::string middle = store.begin("b").first;
    const std::string newest = store.begin("c").first;
    EXPECT_FALSE(store.take(oldest));
    EXPECT_TRUE(store.take(middle));
    EXPECT_TRUE(store.take(newest));
}

TEST(StateStore, AFloodFromOneClientPushesOutOnlyItsOwnSignIns)
{
    StateStore store(
        600, 100, [] { return std::int64_t { 0 }; }, 16);
    // With the 40 below this makes 41 clients holding one state apiece, well under the capacity of
    // 100.
    const std::string honest = store.begin("a", "192.0.2.1").first;
    std::vector<std::string> others;
    for (int client = 0; client < 40; ++client)
        others.push_back(store.begin("b", "198.51.100." + std::to_string(client)).first);
    std::string last;
    // A single client begins far more sign-ins than the store can hold. Dropping the oldest entry
    // without regard to its client would lose the 41 others within the first hundred rounds.
    for (int i = 0; i < 10'001; ++i)
        last = store.begin("c", "203.0.113.7").first;
    // contains leaves the state in place, where take would use it up; the same state is looked up
    // again at the end.
    EXPECT_TRUE(store.contains(honest));
    for (const auto& state : others)
        EXPECT_TRUE(store.contains(state));
    EXPECT_TRUE(store.contains(last));

    // Many clients at once fill the store: the ones holding the most give way first.
    for (int client = 0; client < 200; ++client)
        store.begin("d", "2001:db8::" + std::to_string(client));
    // It is the oldest state in the store, and 200 more were begun after it with room for 100.
    // Dropping by age alone would have removed it.
    EXPECT_TRUE(store.contains(honest));
}

namespace {

// A fixed time shared by claims, expectations and test clocks, so results do not depend on the day
// the tests run.
constexpr std::int64_t NOW = 1'800'000'000;

json good_header()
{
    return { { "alg", "RS256" }, { "kid", "key-a" }, { "typ", "JWT" } };
}

// The valid starting point for the token cases: issued 10 seconds ago and good for 3590 more, one
// hour in all. It is returned by value, so each case edits its own copy. Issuer, audience and
// nonce have to agree with expectations(), or the accepted cases fail.
json good_claims()
{
    return { { "iss", "https://accounts.google.com" }, { "aud", "client-1" },
        { "sub", "1234567890" }, { "email", "ada@example.org" }, { "email_verified", true },
        { "nonce", "n-0S6_WzA2Mj" }, { "iat", NOW - 10 }, { "exp", NOW + 3590 } };
}

// Lists the issuer with and without its scheme, since both spellings are to be accepted.
IdTokenExpectations expectations()
{
    return { { "https://accounts.google.com", "accounts.google.com" }, "client-1", "n-0S6_WzA2Mj",
        NOW };
}

// Plays the provider's key set with a single entry. An unknown id is an ordinary failure that the
// verifier passes on, not an exception.
KeyLookup published_keys()
{
    return [](const std::string& key_id) {
        if (key_id == "key-a")
            return Result<PublicKey>::success(signing_key().public_key());
        return Result<PublicKey>::failure("no signing key with id \"" + key_id + "\"");
    };
}

} // namespace

TEST(IdToken, AcceptsOnlyTokensSignedWithRs256ForThisClientAndSignIn)
{
    using Edit = std::function<std::string()>;
    // Returns a function, so the token is made when the case runs. The edit is applied before
    // signing, which leaves the signature valid and the edited field as the one thing to refuse.
    // It is captured by value because the returned function outlives this call.
    const auto signed_with = [](std::function<void(json&, json&)> edit) {
        return [edit] {
            json header = good_header();
            json claims = good_claims();
            edit(header, claims);
            return signing_key().sign(header, claims);
        };
    };
    // A null value means that the claim is removed, so nullptr in the table stands for a token
    // without it.
    const auto claim = [&](const char* name, json value) {
        return signed_with([=](json&, json& claims) {
            if (value.is_null())
                claims.erase(name);
            else
                claims[name] = value;
        });
    };
    // The times mark out the leeway: an expiry 20 seconds ago is accepted and one 31 seconds ago
    // is not, while an issue time 120 seconds ahead is too far. A list of audiences that names
    // another client as well is refused when no authorised party is given.
    const struct {
        const char* name;
        Edit token;
        bool accepted;
    } cases[] = {
        { "as issued", signed_with([](json&, json&) {}), true },
        { "issuer without scheme", claim("iss", "accounts.google.com"), true },
        { "audience list of one", claim("aud", json::array({ "client-1" })), true },
        { "expiry within the leeway", claim("exp", NOW - 20), true },
        { "alg none",
            [] {
                // The claims are good, so the missing signature and the algorithm that allows it
                // are all that is wrong.
                return fake::unsigned_token(
                    { { "alg", "none" }, { "kid", "key-a" } }, good_claims(), "");
            },
            false },
        { "alg HS256",
            [] {
                // 32 bytes is the length of an HMAC-SHA256, so the signature has the right shape
                // for the algorithm the header names. The token must not get to choose how it is
                // checked.
                return fake::unsigned_token({ { "alg", "HS256" }, { "kid", "key-a" } },
                    good_claims(), std::string(32, 'x'));
            },
            false },
        { "alg RS512", signed_with([](json& header, json&) { header["alg"] = "RS512"; }), false },
        { "signed by another key", [] { return stranger_key().sign(good_header(), good_claims()); },
            false },
        { "payload changed after signing",
            [] {
                // Header and signature are kept and the part between them is replaced. For "h.p.s"
                // the dots are at 1 and 3, so the result is "h." plus the new payload plus ".s".
                const std::string token = signing_key().sign(good_header(), good_claims());
                json claims = good_claims();
                claims["email"] = "mallory@example.org";
                const size_t first = token.find('.');
                const size_t second = token.find('.', first + 1);
                return token.substr(0, first + 1) + base64url_encode(claims.dump())
                    + token.substr(second);
            },
            false },
        { "unknown key id", signed_with([](json& header, json&) { header["kid"] = "key-z"; }),
            false },
        { "other issuer", claim("iss", "https://accounts.example.com"), false },
        { "no issuer", claim("iss", nullptr), false },
        { "other audience", claim("aud", "client-2"), false },
        { "audience list without authorised party",
            claim("aud", json::array({ "client-1", "client-2" })), false },
        { "authorised party is another client", claim("azp", "client-2"), false },
        { "expired", claim("exp", NOW - 31), false },
        { "no expiry", claim("exp", nullptr), false },
        { "expiry as text", claim("exp", std::to_string(NOW + 60)), false },
        { "issued in the future", claim("iat", NOW + 120), false },
        { "no issue time", claim("iat", nullptr), false },
        { "other nonce", claim("nonce", "n-replayed"), false },
        { "no nonce", claim("nonce", nullptr), false },
        { "no subject", claim("sub", nullptr), false },
        { "two parts", [] { return std::string("eyJhbGciOiJSUzI1NiJ9.e30"); }, false },
        { "four parts", [] { return signing_key().sign(good_header(), good_claims()) + ".AAAA"; },
            false },
        { "padding", [] { return signing_key().sign(good_header(), good_claims()) + "=="; },
            false },
        { "payload not JSON",
            [] { return base64url_encode(good_header().dump()) + ".bm90IGpzb24.AAAA"; }, false },
    };
    for (const auto& test : cases) {
        // The token is built in this call, and the error is read only when there is one.
        const auto verified = verify_id_token(test.token(), published_keys(), expectations());
        EXPECT_EQ(verified.ok(), test.accepted)
            << test.name << ": " << (verified.ok() ? "accepted" : verified.error());
    }
}

namespace {

// Answers key set requests from a script and counts them.
class ScriptedFetch final : public HttpFetch {
public:
    Result<FetchReply> get(const std::string&) override
    {
        // Counted before the reachability check, so failed attempts count too; the cache test
        // relies on that for its last number.
        ++requests;
        if (!reachable)
            return Result<FetchReply>::failure("Couldn't connect to server");
        return Result<FetchReply>::success({ 200, body, max_age });
    }
    Result<FetchReply> post_form(const std::string&, const FormFields&) override
    {
        // Key sets are fetched with get, so a form post here would be a mistake and shows up as a
        // failure.
        return Result<FetchReply>::failure("not scripted");
    }

    std::string body;
    // Left empty, the reply states no lifetime for the key set.
    std::optional<std::int64_t> max_age;
    bool reachable = true;
    int requests = 0;
};

// nlohmann makes an object of a list only when its elements are pairs of name and value. A list of
// keys therefore becomes an array, even with a single key in it.
std::string key_set(std::initializer_list<json> keys)
{
    return json { { "keys", keys } }.dump();
}

} // namespace

TEST(KeySetCache, FetchesOnceUntilTheKeysExpireOrAnUnknownKeyAppears)
{
    std::int64_t now = NOW;
    ScriptedFetch fetch;
    fetch.body = key_set({ signing_key().jwk() });
    fetch.max_age = 600;
    // The 30 is the least number of seconds between two fetches caused by an unknown key id.
    // Without it, tokens with invented ids could make the server send a request for each one.
    KeySetCache cache(
        fetch, "https://keys.example/certs", [&] { return now; }, 30);

    ASSERT_TRUE(cache.key("key-a").ok());
    ASSERT_TRUE(cache.key("key-a").ok());
    EXPECT_EQ(fetch.requests, 1);

    // Made-up key ids cause at most one request per interval.
    EXPECT_FALSE(cache.key("key-new").ok());
    EXPECT_EQ(fetch.requests, 1) << "fetched just now";
    // Exactly at the end of the interval one fetch is allowed again. The first lookup uses it, and
    // the second, at the same moment, has to do without.
    now += 30;
    EXPECT_FALSE(cache.key("key-new").ok());
    EXPECT_FALSE(cache.key("key-new").ok());
    EXPECT_EQ(fetch.requests, 2);

    // The provider rotates its keys: the new one is found once the interval has passed.
    json rotated = stranger_key().jwk();
    // Its own id is key-a, so it is renamed to stand beside the first key in one set.
    rotated["kid"] = "key-new";
    fetch.body = key_set({ signing_key().jwk(), rotated });
    // This brings the clock to NOW + 60, and the fetch it permits starts a new lifetime of 600
    // seconds.
    now += 30;
    EXPECT_TRUE(cache.key("key-new").ok());
    EXPECT_EQ(fetch.requests, 3);

    // Past max-age the set is fetched again; an unreachable provider leaves the old keys in use.
    now += 600;
    // The clock is now at NOW + 660, where that lifetime ends, so a fetch is tried and fails.
    // Keeping the old keys means a short outage at the provider does not stop sign-ins.
    fetch.reachable = false;
    EXPECT_TRUE(cache.key("key-a").ok());
    EXPECT_EQ(fetch.requests, 4);
}

TEST(KeySetCache, ReportsAProviderThatNeverAnswered)
{
    ScriptedFetch fetch;
    fetch.reachable = false;
    // Nothing was ever fetched, so there are no older keys to fall back on, unlike at the end of
    // the test above.
    KeySetCache cache(fetch, "https://keys.example/certs", [] { return NOW; });
    const auto key = cache.key("key-a");
    ASSERT_FALSE(key.ok());
    // The fetch's own message has to survive, as it tells the cause.
    EXPECT_NE(key.error().find("Couldn't connect"), std::string::npos);
}

TEST(KeySet, KeepsOnlyRsaSigningKeysOfAtLeast2048Bits)
{
    // The unwanted RSA entries copied from the good key get an id of their own, so a key kept by
    // mistake shows up by name below.
    json encryption = signing_key().jwk();
    encryption["kid"] = "enc";
    encryption["use"] = "enc";
    json other_alg = signing_key().jwk();
    other_alg["kid"] = "ps";
    other_alg["alg"] = "PS256";
    // Well formed in other respects; its length is what rules it out.
    json small = fake::TestSigningKey("small", 1024).jwk();
    const json elliptic { { "kty", "EC" }, { "kid", "ec" }, { "crv", "P-256" }, { "x", "AA" },
        { "y", "AA" } };
    json broken = signing_key().jwk();
    broken["kid"] = "broken";
    // The blank and the exclamation mark are outside the base64url alphabet, so the modulus cannot
    // be decoded.
    broken["n"] = "not base64!";
    // The 42 is not even an object. One unusable entry must not cost the provider its good keys,
    // so parsing as a whole succeeds.
    const auto set = parse_key_set(
        key_set({ signing_key().jwk(), encryption, other_alg, small, elliptic, broken, 42 }));
    ASSERT_TRUE(set.ok());
    std::set<std::string> ids;
    for (const auto& entry : set.value().by_id)
        ids.insert(entry.first);
    EXPECT_EQ(ids, std::set<std::string> { "key-a" });

    // Here the document itself is wrong: empty, an array, keys that are not a list, or cut short.
    // That fails as a whole, where a bad entry is merely skipped.
    for (const char* text : { "", "[]", "{\"keys\":{}}", "{\"keys\":" })
        EXPECT_FALSE(parse_key_set(text).ok()) << text;
}

TEST(SignInRedirects, PutTheSessionOrTheErrorWhereTheClientReadsIt)
{
    const SessionGrant session { "eyJ.access.token", "r3fr35h", 3600, 1800003600 };
    // The expected text is exact, so names must come in alphabetical order. In the provider's
    // token the slash becomes %2F and the blank a plus. The empty provider refresh token is left
    // out altogether, while sb is written without a value.
    EXPECT_EQ(success_redirect("https://plan.example.org/app", session, "ya29.a/b c", ""),
        "https://plan.example.org/app#access_token=eyJ.access.token&expires_at=1800003600"
        "&expires_in=3600&provider_token=ya29.a%2Fb+c&refresh_token=r3fr35h&sb=&token_type=bearer");
    // The old fragment is replaced and not extended, and a refresh token from the provider now
    // takes its place in the order.
    EXPECT_EQ(success_redirect("https://plan.example.org/app#old", session, "p", "pr"),
        "https://plan.example.org/app#access_token=eyJ.access.token&expires_at=1800003600"
        "&expires_in=3600&provider_refresh_token=pr&provider_token=p&refresh_token=r3fr35h&sb="
        "&token_type=bearer");

    // The error is written twice, to the query and to the fragment; sb is in the fragment alone.
    EXPECT_EQ(error_redirect("https://plan.example.org/app", "access_denied",
                  "provider_email_needs_verification", "Unverified email with google"),
        "https://plan.example.org/app?error=access_denied"
        "&error_code=provider_email_needs_verification"
        "&error_description=Unverified+email+with+google"
        "#error=access_denied&error_code=provider_email_needs_verification"
        "&error_description=Unverified+email+with+google&sb=");
    // tab survives, while the earlier error and the fragment x are replaced. In the description &
    // and = are encoded, so "a&b=c" stays one value and does not turn into a parameter b.
    EXPECT_EQ(error_redirect("https://plan.example.org/app?tab=sync&error=old#x", "server_error",
                  "unexpected_failure", "a&b=c"),
        "https://plan.example.org/app?tab=sync&error=server_error&error_code=unexpected_failure"
        "&error_description=a%26b%3Dc"
        "#error=server_error&error_code=unexpected_failure&error_description=a%26b%3Dc&sb=");
}

TEST(ProviderSettings, NeedClientCredentialsAndHttpsEndpoints)
{
    // Just the credentials are filled in, so the default endpoints have to pass the check too.
    ProviderSettings google;
    google.client_id = "id.apps.googleusercontent.com";
    google.client_secret = "secret";
    EXPECT_TRUE(check_provider_settings(google).ok());

    ProviderSettings loopback = google;
    // Plain http is accepted for the loopback address, where the traffic stays on the machine; the
    // fake provider depends on it.
    loopback.token_endpoint = "http://127.0.0.1:9000/token";
    EXPECT_TRUE(check_provider_settings(loopback).ok());

    const struct {
        const char* name;
        std::function<void(ProviderSettings&)> change;
    } refused[] = {
        { "no client id", [](ProviderSettings& settings) { settings.client_id.clear(); } },
        { "no secret", [](ProviderSettings& settings) { settings.client_secret.clear(); } },
        { "plain http",
            [](ProviderSettings& settings) {
                settings.token_endpoint = "http://oauth2.example.com/token";
            } },
        { "name looking like loopback",
            [](ProviderSettings& settings) {
                // Begins with the loopback address as text, but the host is a name under
                // example.com. Comparing just the beginning would let plain http through to it.
                settings.jwks_uri = "http://127.0.0.1.example.com/certs";
            } },
        { "not an address",
            [](ProviderSettings& settings) {
                // Without a scheme it cannot be told whether the connection would be encrypted.
                settings.authorization_endpoint = "accounts.google.com";
            } },
    };
    for (const auto& test : refused) {
        // A new copy per case, so a refusal is due to that case's change and not to an earlier
        // one.
        ProviderSettings settings = google;
        test.change(settings);
        EXPECT_FALSE(check_provider_settings(settings).ok()) << test.name;
    }
}
