#pragma once

#include "common/Result.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vantress::sync {

enum class MailMode { Smtp, DevelopmentMailbox };
enum class SmtpSecurity { StartTls, Tls, None };

struct MailSettings {
    MailMode mode = MailMode::Smtp;
    std::string smtp_host;
    int smtp_port = 587;
    SmtpSecurity security = SmtpSecurity::StartTls;
    std::string username;
    std::string password;
    std::string from; // "Vantress <no-reply@example.org>"
    std::string subject = "Your sign-in code: {code}";
};

struct RateLimits {
    int64_t email_interval_seconds = 60; // between two codes to one address
    double otp_per_period = 30; // per client address
    double verify_per_period = 30;
    double token_per_period = 150;
    int64_t period_seconds = 300;
    double authorize_per_period = 30; // sign-ins with a provider started, per client address
    double burst = 30;
    double mails_per_hour = 30; // whole service
    // Per client address, well below the whole service's budget, so that one client asking codes
    // for many addresses cannot spend it for everyone.
    double mails_per_hour_per_client = 5;
};

// One sign-in provider (OpenID Connect); the keys are provider names such as "google".
struct ProviderSettings {
    bool enabled = false;
    std::string client_id;
    std::string client_secret;
    std::string authorization_endpoint;
    std::string token_endpoint;
    std::string jwks_uri;
    std::string issuer;
};

struct Config {
    std::string listen_host = "127.0.0.1";
    int listen_port = 54321;
    std::string public_url; // default: http://<listen address>
    std::string site_url; // where sign-in redirects go when redirect_to is not allowed
    std::vector<std::string> redirect_allow_list;
    std::string database_path = "vantress-sync.db";
    std::string jwt_secret;
    std::vector<std::string> publishable_keys;
    std::vector<std::string> allowed_origins;
    int64_t otp_lifetime_seconds = 3600;
    int otp_length = 6;
    int otp_max_attempts = 5;
    int64_t token_lifetime_seconds = 3600;
    int64_t refresh_reuse_interval_seconds = 10;
    int64_t request_timeout_seconds = 30;
    size_t max_body_bytes = 1024 * 1024;
    // The table takes whole planner documents: 10,000 tasks are about 2.7 MB.
    size_t max_table_body_bytes = 16 * 1024 * 1024;
    // A header set by a trusted reverse proxy that carries the client's address; empty: the
    // socket's peer address is used. The header is a comma-separated list that each proxy appends
    // to, so only the last `trusted_proxy_hops` entries were written by proxies of the operator;
    // the entry that many places from the right is the client's address (anything further left
    // was written by the client).
    std::string client_address_header;
    int trusted_proxy_hops = 1;
    RateLimits rate_limits;
    MailSettings mail;
    std::map<std::string, ProviderSettings> providers;

    bool is_loopback() const;
};

// Reads the JSON configuration file, then the VANTRESS_SYNC_* environment overrides, then checks
// what must hold before the service may start. Relative paths are taken from the file's folder.
Result<Config> load_config(const std::string& path);
Result<Config> config_from_json(const std::string& text, const std::string& base_directory);
void apply_environment(Config& config);
// Fills in the public address from `listen` (and the site from the public address) when unset.
void derive_addresses(Config& config);
Result<Unit> validate_config(const Config& config);

// Writes a fresh configuration with newly generated secrets into `directory`; returns the path.
// The database is `database_path` (made absolute), or `vantress-sync.db` in `directory`, so that
// the file names the same database whatever folder the service is started from. The public
// address is left out: it follows `listen` until the operator sets one.
Result<std::string> write_initial_config(
    const std::string& directory, MailMode mail_mode, const std::string& database_path = {});

inline constexpr const char* CONFIG_FILE_NAME = "vantress-sync.json";
inline constexpr const char* PRIVATE_DESKTOP_ORIGIN = "vantress://app";
inline constexpr size_t MIN_JWT_SECRET_BYTES = 32;

} // namespace vantress::sync
