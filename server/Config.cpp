/*
 * Builds the service's settings in layers and refuses a combination it must not start with.
 * load_config drives the order: defaults in Config, then the JSON text, then environment
 * variables, then derived addresses, and validation last, so that the checks judge the values that
 * will really be used. Each step works on the same Config object, and problems with a setting come
 * back as the error text of a Result. write_initial_config goes the other way and writes a file in
 * the form that config_from_json reads.
 */
#include "Config.h"

#include "auth/Crypto.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>

namespace vantress::sync {

namespace {

    using nlohmann::json;

    // Splits HOST:PORT at the last colon, so the colons inside an IPv6 address stay with the host:
    // "[::1]:8470" gives host "::1" and port 8470. The outputs may already have been written when
    // it returns false ("localhost:70000" leaves 70000 in port), so callers must use them only
    // after true.
    bool split_address(const std::string& address, std::string& host, int& port)
    {
        const size_t colon = address.rfind(':');
        // A colon at position 0 means an empty host, as in ":8080", which is refused rather than
        // read as every interface.
        if (colon == std::string::npos || colon == 0)
            return false;
        host = address.substr(0, colon);
        // The host is kept without brackets; derive_addresses puts them back when it builds a URL.
        if (host.size() > 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        try {
            size_t used = 0;
            port = std::stoi(address.substr(colon + 1), &used);
            // stoi stops at the first character that is not a digit, so the count of characters
            // used must cover the whole rest: for "80x" it is 2 of 3, and the address is refused.
            // Port 0 is refused too.
            return used == address.size() - colon - 1 && port > 0 && port < 65536;
        } catch (const std::exception&) {
            // stoi throws when there are no digits ("localhost:") and when the number does not fit
            // an int.
            return false;
        }
    }

    // Splits a comma-separated environment value. Spaces around an item are removed and blank
    // items dropped, so "a, b,," gives "a" and "b"; spaces inside an item stay.
    std::vector<std::string> split_list(const std::string& text)
    {
        std::vector<std::string> items;
        std::stringstream stream(text);
        std::string item;
        while (std::getline(stream, item, ',')) {
            const size_t first = item.find_first_not_of(' ');
            const size_t last = item.find_last_not_of(' ');
            // An item that is empty or all spaces has no first character to find; without this
            // test substr would be called with npos and throw.
            if (first != std::string::npos)
                items.push_back(item.substr(first, last - first + 1));
        }
        return items;
    }

    // Copies one setting if it is there. An absent or null key leaves the target as it was, which
    // is how the defaults in Config survive a short file. A value of the wrong type makes get
    // throw, and config_from_json turns that into an error text.
    template <typename T> void read(const json& object, const char* key, T& target)
    {
        const auto found = object.find(key);
        if (found != object.end() && !found->is_null())
            target = found->get<T>();
    }

    // Makes a relative database path independent of the folder the service is started from:
    // "data.db" with base "/etc/sync" becomes "/etc/sync/data.db". In-memory databases, PostgreSQL
    // URLs and absolute paths are returned unchanged, since joining a folder to the first two
    // would destroy their meaning.
    std::string resolve_path(const std::string& path, const std::string& base_directory)
    {
        if (path.empty() || path == ":memory:" || std::filesystem::path(path).is_absolute()
            || path.starts_with("postgresql://") || path.starts_with("postgres://")
            || base_directory.empty())
            return path;
        return (std::filesystem::path(base_directory) / path).string();
    }

}

// Judges the address by its spelling alone, without resolving names. validate_config relies on it
// to keep the development mailbox off addresses that other machines can reach.
bool Config::is_loopback() const
{
    return listen_host == "127.0.0.1" || listen_host == "localhost" || listen_host == "::1"
        || listen_host.starts_with("127.");
}

Result<Config> config_from_json(const std::string& text, const std::string& base_directory)
{
    // With exceptions turned off, malformed text parses to a discarded value, which is not an
    // object, so broken JSON and a top-level array leave by the same exit.
    const json root = json::parse(text, nullptr, false);
    if (!root.is_object())
        return Result<Config>::failure("the configuration is not a JSON object");
    Config config;
    // One handler serves every read below: the first value of the wrong type abandons the whole
    // configuration instead of leaving it half filled.
    try {
        std::string listen;
        read(root, "listen", listen);
        // A missing or empty listen keeps the default host and port; anything else must split
        // completely.
        if (!listen.empty() && !split_address(listen, config.listen_host, config.listen_port))
            return Result<Config>::failure("listen: expected HOST:PORT, got \"" + listen + "\"");
        read(root, "public_url", config.public_url);
        read(root, "site_url", config.site_url);
        read(root, "redirect_allow_list", config.redirect_allow_list);
        read(root, "database", config.database_path);
        read(root, "jwt_secret", config.jwt_secret);
        read(root, "publishable_keys", config.publishable_keys);
        read(root, "allowed_origins", config.allowed_origins);
        read(root, "otp_lifetime_seconds", config.otp_lifetime_seconds);
        read(root, "otp_length", config.otp_length);
        read(root, "otp_max_attempts", config.otp_max_attempts);
        read(root, "token_lifetime_seconds", config.token_lifetime_seconds);
        read(root, "refresh_reuse_interval_seconds", config.refresh_reuse_interval_seconds);
        read(root, "request_timeout_seconds", config.request_timeout_seconds);
        read(root, "client_address_header", config.client_address_header);
        read(root, "trusted_proxy_hops", config.trusted_proxy_hops);
        read(root, "max_table_body_bytes", config.max_table_body_bytes);
        // A section that is absent or not an object is passed over, and its defaults stay.
        if (const auto limits = root.find("rate_limits");
            limits != root.end() && limits->is_object()) {
            RateLimits& target = config.rate_limits;
            read(*limits, "email_interval_seconds", target.email_interval_seconds);
            read(*limits, "otp_per_period", target.otp_per_period);
            read(*limits, "verify_per_period", target.verify_per_period);
            read(*limits, "token_per_period", target.token_per_period);
            read(*limits, "period_seconds", target.period_seconds);
            read(*limits, "authorize_per_period", target.authorize_per_period);
            read(*limits, "burst", target.burst);
            read(*limits, "mails_per_hour", target.mails_per_hour);
            read(*limits, "mails_per_hour_per_client", target.mails_per_hour_per_client);
        }
        if (const auto mail = root.find("mail"); mail != root.end() && mail->is_object()) {
            // The starting text names the default mode, so an absent key passes as "smtp" and only
            // the other mode needs an assignment. A misspelt mode is refused here rather than
            // silently treated as SMTP.
            std::string mode = "smtp";
            read(*mail, "mode", mode);
            if (mode == "development_mailbox")
                config.mail.mode = MailMode::DevelopmentMailbox;
            else if (mode != "smtp")
                return Result<Config>::failure(
                    "mail.mode: expected \"smtp\" or \"development_mailbox\"");
            read(*mail, "smtp_host", config.mail.smtp_host);
            read(*mail, "smtp_port", config.mail.smtp_port);
            // Same scheme as the mode: absent means "starttls", and an unknown word is an error,
            // so a typing mistake cannot change how the connection is encrypted.
            std::string security = "starttls";
            read(*mail, "security", security);
            if (security == "tls")
                config.mail.security = SmtpSecurity::Tls;
            else if (security == "none")
                config.mail.security = SmtpSecurity::None;
            else if (security != "starttls")
                return Result<Config>::failure(
                    "mail.security: expected \"starttls\", \"tls\" or \"none\"");
            read(*mail, "username", config.mail.username);
            read(*mail, "password", config.mail.password);
            read(*mail, "from", config.mail.from);
            read(*mail, "subject", config.mail.subject);
        }
        if (const auto providers = root.find("providers");
            providers != root.end() && providers->is_object()) {
            for (const auto& [name, value] : providers->items()) {
                // Each entry starts from fresh defaults, so a provider stays disabled unless its
                // own section enables it, and nothing carries over from the entry before.
                ProviderSettings provider;
                read(value, "enabled", provider.enabled);
                read(value, "client_id", provider.client_id);
                read(value, "client_secret", provider.client_secret);
                read(value, "authorization_endpoint", provider.authorization_endpoint);
                read(value, "token_endpoint", provider.token_endpoint);
                read(value, "jwks_uri", provider.jwks_uri);
                read(value, "issuer", provider.issuer);
                config.providers[name] = provider;
            }
        }
    } catch (const json::exception& error) {
        return Result<Config>::failure(
            std::string("a setting has the wrong type: ") + error.what());
    }
    // This also covers the default file name when the text names no database.
    config.database_path = resolve_path(config.database_path, base_directory);
    return Result<Config>::success(std::move(config));
}

// Lays the environment over the file. It must run before derive_addresses, because a public
// address built from the file's listen value would not follow an override of it.
void apply_environment(Config& config)
{
    // A variable set to an empty text counts as unset, so the environment can replace a setting
    // but not blank it.
    auto value = [](const char* name) -> const char* {
        const char* text = std::getenv(name);
        return text && *text ? text : nullptr;
    };
    if (const char* listen = value("VANTRESS_SYNC_LISTEN")) {
        std::string host;
        int port = 0;
        // The parts go into locals first because split_address can change its outputs even when it
        // fails; host and port are replaced together or not at all.
        if (split_address(listen, host, port)) {
            config.listen_host = host;
            config.listen_port = port;
        }
    }
    if (const char* text = value("VANTRESS_SYNC_PUBLIC_URL"))
        config.public_url = text;
    if (const char* text = value("VANTRESS_SYNC_SITE_URL"))
        config.site_url = text;
    if (const char* text = value("VANTRESS_SYNC_DATABASE"))
        config.database_path = text;
    if (const char* text = value("VANTRESS_SYNC_JWT_SECRET"))
        config.jwt_secret = text;
    // The list replaces the one from the file; the two are not merged.
    if (const char* text = value("VANTRESS_SYNC_PUBLISHABLE_KEYS"))
        config.publishable_keys = split_list(text);
    if (const char* text = value("VANTRESS_SYNC_ALLOWED_ORIGINS"))
        config.allowed_origins = split_list(text);
    if (const char* text = value("VANTRESS_SYNC_SMTP_PASSWORD"))
        config.mail.password = text;
    // The index operator creates the provider when the file has none. Such an entry has enabled at
    // false, so setting the client id here does not by itself turn the provider on.
    if (const char* text = value("VANTRESS_SYNC_GOOGLE_CLIENT_ID"))
        config.providers["google"].client_id = text;
    if (const char* text = value("VANTRESS_SYNC_GOOGLE_CLIENT_SECRET"))
        config.providers["google"].client_secret = text;
    // atoll gives 0 for text that does not start with a number, and validate_config then refuses a
    // lifetime of 0.
    if (const char* text = value("VANTRESS_SYNC_OTP_LIFETIME_SECONDS"))
        config.otp_lifetime_seconds = std::atoll(text);
    if (const char* text = value("VANTRESS_SYNC_TOKEN_LIFETIME_SECONDS"))
        config.token_lifetime_seconds = std::atoll(text);
}

// Changes nothing and reports the first rule that is broken, so an operator with several mistakes
// sees them one at a time.
Result<Unit> validate_config(const Config& config)
{
    using R = Result<Unit>;
    if (config.jwt_secret.size() < MIN_JWT_SECRET_BYTES)
        return R::failure("jwt_secret must be set to a random value of at least "
            + std::to_string(MIN_JWT_SECRET_BYTES)
            + " bytes (in the configuration file or VANTRESS_SYNC_JWT_SECRET); "
              "`vantress-sync --init DIR` writes a configuration with a fresh one");
    if (config.publishable_keys.empty())
        return R::failure("publishable_keys must list at least one key the planner is built with");
    // AuthService::send_code makes codes of this many digits. Six digits give a million codes, and
    // with the default of five attempts a guesser has 5 chances in a million for each code.
    if (config.otp_length < 6 || config.otp_length > 10)
        return R::failure("otp_length must be between 6 and 10");
    // The hop count says how many entries from the right of the header were written by the
    // operator's proxies. It matters only when a header is named, so it is checked only then.
    if (!config.client_address_header.empty() && config.trusted_proxy_hops < 1)
        return R::failure(
            "trusted_proxy_hops must be at least 1 when client_address_header is set");
    // With a lifetime of 0 a code would expire in the second it was sent, since
    // AuthService::verify refuses a code once its expiry is reached.
    if (config.otp_lifetime_seconds <= 0 || config.token_lifetime_seconds <= 0)
        return R::failure("otp_lifetime_seconds and token_lifetime_seconds must be positive");
    if (config.mail.mode == MailMode::DevelopmentMailbox && !config.is_loopback())
        return R::failure("the development mailbox prints sign-in codes and serves them over "
                          "HTTP, so it only runs on a loopback listen address (got "
            + config.listen_host + ")");
    // SMTP is the default mode, so a configuration without a mail section ends here rather than at
    // the first sign-in.
    if (config.mail.mode == MailMode::Smtp
        && (config.mail.smtp_host.empty() || config.mail.from.empty()))
        return R::failure("mail.smtp_host and mail.from must be set (or mail.mode "
                          "\"development_mailbox\" on a loopback address)");
    // Credentials and codes only travel unencrypted to a relay on this machine.
    const std::string& relay = config.mail.smtp_host;
    if (config.mail.mode == MailMode::Smtp && config.mail.security == SmtpSecurity::None
        && relay != "localhost" && relay != "::1" && !relay.starts_with("127."))
        return R::failure("mail.security \"none\" is only allowed for an SMTP relay on a "
                          "loopback address; use \"starttls\" or \"tls\"");
    return R::success({});
}

void derive_addresses(Config& config)
{
    if (config.public_url.empty()) {
        // A colon in the bare host can only mean IPv6 here, and a URL needs brackets to tell the
        // address from the port.
        const bool v6 = config.listen_host.find(':') != std::string::npos;
        config.public_url = "http://" + (v6 ? "[" + config.listen_host + "]" : config.listen_host)
            + ":" + std::to_string(config.listen_port);
    }
    // Comes second because it copies the public address, which may have been filled in just above.
    if (config.site_url.empty())
        config.site_url = config.public_url;
}

Result<Config> load_config(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return Result<Config>::failure("cannot read the configuration file " + path);
    std::stringstream text;
    text << file.rdbuf();
    // The path is made absolute first because a bare file name has an empty parent folder, and
    // resolve_path would then leave a relative database path alone.
    auto config
        = config_from_json(text.str(), std::filesystem::absolute(path).parent_path().string());
    if (!config.ok())
        return Result<Config>::failure(path + ": " + config.error());
    apply_environment(config.value());
    derive_addresses(config.value());
    const auto valid = validate_config(config.value());
    // The file name is not put in front of this error, as it is for parse errors: the value at
    // fault may have come from the environment.
    if (!valid.ok())
        return Result<Config>::failure(valid.error());
    return config;
}

Result<std::string> write_initial_config(
    const std::string& directory, MailMode mail_mode, const std::string& database_path)
{
    using R = Result<std::string>;
    std::error_code error;
    // A folder that already exists is not an error; the error_code form reports failures without
    // throwing.
    std::filesystem::create_directories(directory, error);
    if (error)
        return R::failure("cannot create " + directory + ": " + error.message());
    const std::string path = (std::filesystem::path(directory) / CONFIG_FILE_NAME).string();
    // Absolute and without "." or ".." parts: "conf" given from "/srv" leads to
    // "/srv/conf/vantress-sync.db". resolve_path later returns such a path unchanged.
    const std::string database = std::filesystem::absolute(database_path.empty()
            ? std::filesystem::path(directory) / "vantress-sync.db"
            : std::filesystem::path(database_path))
                                     .lexically_normal()
                                     .string();
    // Overwriting would replace jwt_secret, and with it every access token already issued and
    // every chain of refresh tokens would stop working.
    if (std::filesystem::exists(path))
        return R::failure(path + " already exists; remove it first to start over");

    // The SMTP host and sender are left empty, so in SMTP mode validate_config refuses the new
    // file until the operator fills them in; the development mailbox needs neither.
    json mail = { { "mode", "smtp" }, { "smtp_host", "" }, { "smtp_port", 587 },
        { "security", "starttls" }, { "username", "" }, { "password", "" }, { "from", "" },
        { "subject", "Your sign-in code: {code}" } };
    if (mail_mode == MailMode::DevelopmentMailbox)
        mail["mode"] = "development_mailbox";
    // The 48 random bytes of the secret become 64 base64url characters, twice the minimum that
    // validate_config asks for. Settings left out, such as otp_length, take their defaults from
    // Config when the file is loaded.
    const json config = {
        { "listen", "127.0.0.1:54321" },
        { "site_url", "vantress://app/app" },
        { "redirect_allow_list", json::array({ "vantress://app/**" }) },
        { "database", database },
        { "jwt_secret", base64url_encode(random_bytes(48)) },
        { "publishable_keys", json::array({ "sb_publishable_" + random_token(31) }) },
        { "allowed_origins", json::array({ PRIVATE_DESKTOP_ORIGIN }) },
        { "otp_lifetime_seconds", 3600 },
        { "token_lifetime_seconds", 3600 },
        { "refresh_reuse_interval_seconds", 10 },
        { "request_timeout_seconds", 30 },
        { "client_address_header", "" },
        { "trusted_proxy_hops", 1 },
        { "rate_limits",
            { { "email_interval_seconds", 60 }, { "otp_per_period", 30 },
                { "verify_per_period", 30 }, { "token_per_period", 150 },
                { "authorize_per_period", 30 }, { "period_seconds", 300 }, { "burst", 30 },
                { "mails_per_hour", 30 }, { "mails_per_hour_per_client", 5 } } },
        { "mail", mail },
        { "providers",
            { { "google",
                { { "enabled", false }, { "client_id", "" }, { "client_secret", "" },
                    { "authorization_endpoint", "https://accounts.google.com/o/oauth2/v2/auth" },
                    { "token_endpoint", "https://oauth2.googleapis.com/token" },
                    { "jwks_uri", "https://www.googleapis.com/oauth2/v3/certs" },
                    { "issuer", "https://accounts.google.com" } } } } },
    };
    // The file holds the signing secret: readable by its owner only, from the first byte.
    const mode_t previous = ::umask(077);
    // Opening creates the file, and the mask counts only at creation: 0666 less 077 leaves 0600.
    // That is why the old mask can be restored before anything is written. The mask belongs to the
    // whole process, so it is changed for this one call only.
    std::ofstream file(path, std::ios::binary);
    ::umask(previous);
    if (!file)
        return R::failure("cannot write " + path);
    file << config.dump(2) << '\n';
    // Output is buffered, so a full disk may show only when it is flushed; without this the
    // function could report success for a truncated file.
    if (!file.flush())
        return R::failure("cannot write " + path);
    return R::success(path);
}

} // namespace vantress::sync
