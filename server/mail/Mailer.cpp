/*
 * Builds sign-in code messages and delivers them, either into memory for development or over SMTP
 * with libcurl. code_message() fills in the recipient, subject and body; SmtpMailer::send() has
 * format_rfc5322() turn that into the full text, which libcurl then pulls piece by piece through
 * read_upload(). Both send() methods report through Result. The development mailbox guards its
 * messages with a mutex, while the SMTP mailer opens a fresh curl handle for each message and only
 * reads its settings.
 */
#include "Mailer.h"

#include "../auth/Crypto.h"

#include <cstdio>
#include <ctime>
#include <curl/curl.h>
#include <iostream>

namespace vantress::sync {

namespace {
    std::string replace_code(std::string text, const std::string& code)
    {
        const std::string marker = "{code}";
        // The search resumes where the code was just put in, so the code must not itself contain
        // the marker. Text without the marker comes back unchanged.
        for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at))
            text.replace(at, marker.size(), code);
        return text;
    }

    // The address inside "Name <address>", or the whole text.
    std::string bare_address(const std::string& text)
    {
        const size_t open = text.find('<');
        // When there is no "<", the search starts at npos and finds nothing, so a stray ">" alone
        // leaves the text whole. In "Ab <xy>" open is 3 and close is 6, which gives the 2
        // characters between them.
        const size_t close = text.find('>', open);
        if (open != std::string::npos && close != std::string::npos)
            return text.substr(open + 1, close - open - 1);
        return text;
    }

    // Header values never carry a line break, so nothing can be injected into the message.
    std::string one_line(std::string text)
    {
        for (char& c : text) {
            // Each character is replaced by itself, so a CR LF pair becomes two spaces and the
            // length stays the same.
            if (c == '\r' || c == '\n')
                c = ' ';
        }
        return text;
    }

    // Points at the message text without owning it; the string must outlive the transfer.
    struct UploadCursor {
        const std::string* data;
        size_t offset;
    };

    size_t read_upload(char* buffer, size_t size, size_t count, void* user)
    {
        auto* cursor = static_cast<UploadCursor*>(user);
        const size_t room = size * count;
        // A text of 1000 bytes read into room for 600 gives 600, then 400, then 0, and the 0 tells
        // libcurl that the message is complete.
        const size_t left = cursor->data->size() - cursor->offset;
        const size_t length = left < room ? left : room;
        cursor->data->copy(buffer, length, cursor->offset);
        cursor->offset += length;
        return length;
    }
}

Result<Unit> DevelopmentMailbox::send(const MailMessage& message)
{
    std::lock_guard lock(m_mutex);
    std::cerr << "development mailbox: code " << message.code << " for " << message.to << std::endl;
    // Messages are kept per address, oldest first, under the exact spelling in `to`; a lookup has
    // to use the same one.
    m_messages[message.to].push_back(message);
    return Result<Unit>::success({});
}

std::vector<MailMessage> DevelopmentMailbox::messages_for(const std::string& email)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_messages.find(email);
    // The list is copied while the lock is held, so the caller can read it while further messages
    // arrive.
    return found == m_messages.end() ? std::vector<MailMessage> {} : found->second;
}

MailMessage code_message(
    const MailSettings& settings, const std::string& to, const std::string& code, int64_t now)
{
    MailMessage message;
    message.to = to;
    message.code = code;
    message.sent_at = now;
    message.subject = replace_code(settings.subject, code);
    // A subject setting without the marker still shows the code: "Sign in" with 123456 becomes
    // "Sign in: 123456".
    if (message.subject.find(code) == std::string::npos)
        message.subject += ": " + code;
    message.body = "Your Vantress sign-in code is " + code
        + ".\r\n\r\nEnter it in the planner to sign in. It can be used once and expires within an "
          "hour.\r\nIf you did not ask for it, you can ignore this message.\r\n";
    return message;
}

std::string format_rfc5322(const MailSettings& settings, const MailMessage& message)
{
    char date[64];
    const std::time_t now = static_cast<std::time_t>(message.sent_at);
    std::tm parts {};
    gmtime_r(&now, &parts);
    // The time is broken down as UTC, which is what the fixed +0000 states. The format calls for
    // English day and month names, which %a and %b give in the C locale.
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &parts);
    const std::string from = bare_address(settings.from);
    const size_t at = from.find('@');
    // The Message-ID needs something after its "@", so a sender address without a domain falls
    // back to localhost.
    const std::string domain = at == std::string::npos ? "localhost" : from.substr(at + 1);
    // The empty line after the last header separates it from the body, which goes in unchanged.
    // The Message-ID is drawn anew on each call, so formatting a message twice gives two different
    // texts.
    return std::string("Date: ") + date + "\r\nTo: " + one_line(message.to)
        + "\r\nFrom: " + one_line(settings.from) + "\r\nMessage-ID: <" + random_token(24) + "@"
        + one_line(domain) + ">\r\nSubject: " + one_line(message.subject)
        + "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
          "Content-Transfer-Encoding: 8bit\r\n\r\n"
        + message.body;
}

SmtpMailer::SmtpMailer(MailSettings settings)
    : m_settings(std::move(settings))
{
}

Result<Unit> SmtpMailer::send(const MailMessage& message)
{
    CURL* curl = curl_easy_init();
    if (!curl)
        return Result<Unit>::failure("cannot start the mail client");
    const std::string scheme = m_settings.security == SmtpSecurity::Tls ? "smtps://" : "smtp://";
    const std::string url
        = scheme + m_settings.smtp_host + ":" + std::to_string(m_settings.smtp_port);
    const std::string text = format_rfc5322(m_settings, message);
    const std::string from = "<" + bare_address(m_settings.from) + ">";
    const std::string to = "<" + message.to + ">";
    // libcurl keeps only pointers to the cursor and the recipient list, so both must stay alive
    // until curl_easy_perform() returns.
    UploadCursor cursor { &text, 0 };
    curl_slist* recipients = curl_slist_append(nullptr, to.c_str());

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // CURLUSESSL_ALL makes the transfer fail if the server offers no encryption, instead of going
    // on in plain text.
    if (m_settings.security == SmtpSecurity::StartTls)
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    // Without a user name no login is set up, as for a relay that needs none.
    if (!m_settings.username.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, m_settings.username.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, m_settings.password.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_upload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &cursor);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    // The 30 seconds cover the whole transfer, including up to 10 for connecting; send() blocks
    // its caller for that long at worst.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    // Keeps libcurl from using signals for its timeouts, which is needed in a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    // The handle is already released here, but curl_easy_strerror() needs only the code and
    // returns a constant text.
    if (code != CURLE_OK)
        return Result<Unit>::failure(std::string("SMTP: ") + curl_easy_strerror(code));
    return Result<Unit>::success({});
}

} // namespace vantress::sync
