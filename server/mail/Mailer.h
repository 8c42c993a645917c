#pragma once

#include "../Config.h"
#include "common/Result.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vantress::sync {

struct MailMessage {
    std::string to;
    std::string subject;
    std::string body;
    std::string code; // kept only by the development mailbox
    int64_t sent_at = 0;
};

class Mailer {
public:
    virtual ~Mailer() = default;
    virtual Result<Unit> send(const MailMessage& message) = 0;
};

// Development only: prints each code on standard error and keeps the messages for
// GET /dev/mailbox. Never used on a non-loopback address (the configuration refuses it).
class DevelopmentMailbox final : public Mailer {
public:
    Result<Unit> send(const MailMessage& message) override;
    std::vector<MailMessage> messages_for(const std::string& email);

private:
    std::mutex m_mutex;
    std::map<std::string, std::vector<MailMessage>> m_messages;
};

// Sends through the configured SMTP server with libcurl (STARTTLS, TLS or, for a local relay,
// plain), with the configured credentials.
class SmtpMailer final : public Mailer {
public:
    explicit SmtpMailer(MailSettings settings);
    Result<Unit> send(const MailMessage& message) override;

private:
    MailSettings m_settings;
};

// The plain-text message carrying the code: its text, and the full RFC 5322 form that goes out.
MailMessage code_message(
    const MailSettings& settings, const std::string& to, const std::string& code, int64_t now);
std::string format_rfc5322(const MailSettings& settings, const MailMessage& message);

} // namespace vantress::sync
