/*
 * Makes the outgoing HTTP requests with libcurl, one fresh handle per request. GET and form POST
 * both end in perform, which points two callbacks at a Transfer on its stack; they fill in the
 * body and max-age while curl_easy_perform runs. A transport error or an oversized body comes back
 * as a failure. An HTTP error status does not: a 404 is a successful FetchReply with status 404,
 * so callers must check the status themselves.
 */
#include "HttpFetch.h"
#include "common/Text.h"

#include <cctype>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace vantress::oidc {

namespace {

    // Provider answers are small JSON documents; anything larger is refused rather than buffered.
    constexpr size_t MAX_REPLY_BYTES = 1 << 20;

    struct Transfer {
        FetchReply reply;
        bool too_large = false;
    };

    // libcurl calls this for each chunk of the body. Returning fewer bytes than it was given makes
    // libcurl abort the transfer, and too_large tells perform why.
    size_t on_body(char* data, size_t size, size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*>(user);
        const size_t bytes = size * count;
        // Tested before appending, so the body never grows past 1,048,576 bytes; a reply of
        // exactly that size is accepted.
        if (transfer.reply.body.size() + bytes > MAX_REPLY_BYTES) {
            transfer.too_large = true;
            return 0;
        }
        transfer.reply.body.append(data, bytes);
        return bytes;
    }

    // Receives one header line per call. The line is lowercased first because header names and
    // directives are case-insensitive.
    size_t on_header(char* data, size_t size, size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*>(user);
        const size_t bytes = size * count;
        const std::string line = lower(std::string(data, bytes));
        if (line.starts_with("cache-control:")) {
            const size_t at = line.find("max-age=");
            if (at != std::string::npos) {
                std::int64_t seconds = 0;
                size_t digit = at + 8;
                // Reading stops once the value reaches 100,000,000, so it stays below
                // 1,000,000,000 and cannot overflow however many digits follow.
                for (; digit < line.size() && std::isdigit(static_cast<unsigned char>(line[digit]))
                     && seconds < 100000000;
                     ++digit)
                    seconds = seconds * 10 + (line[digit] - '0');
                // "max-age=" without digits leaves max_age unset, which differs from "max-age=0".
                if (digit > at + 8)
                    transfer.reply.max_age = seconds;
            }
        }
        return bytes;
    }

    struct CurlDeleter {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };
    struct SlistDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

} // namespace

CurlFetch::CurlFetch(long timeout_milliseconds)
    : m_timeout_milliseconds(timeout_milliseconds)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<FetchReply> CurlFetch::get(const std::string& url)
{
    return perform(url, nullptr);
}

// The encoded body must live until perform returns, because libcurl keeps a pointer to it and not
// a copy.
Result<FetchReply> CurlFetch::post_form(const std::string& url, const FormFields& fields)
{
    const std::string body = form_encode(fields);
    return perform(url, &body);
}

// A null form_body means GET.
Result<FetchReply> CurlFetch::perform(const std::string& url, const std::string* form_body)
{
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle)
        return Result<FetchReply>::failure("cannot start a request");
    std::unique_ptr<curl_slist, SlistDeleter> headers(
        curl_slist_append(nullptr, "Accept: application/json"));
    Transfer transfer;
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for timeouts, which would not suit a process with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, m_timeout_milliseconds);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, m_timeout_milliseconds);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    if (form_body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form_body->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(form_body->size()));
    }
    const CURLcode code = curl_easy_perform(curl);
    // Checked before the result code, since an aborted transfer also reports a write error, whose
    // text would hide the real reason.
    if (transfer.too_large)
        return Result<FetchReply>::failure("the provider's answer is too large");
    if (code != CURLE_OK)
        return Result<FetchReply>::failure(curl_easy_strerror(code));
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.reply.status);
    return Result<FetchReply>::success(std::move(transfer.reply));
}

} // namespace vantress::oidc
