#pragma once

#include "UrlText.h"
#include "common/Result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vantress::oidc {

struct FetchReply {
    long status = 0;
    std::string body;
    std::optional<std::int64_t> max_age; // from Cache-Control, when the answer gives one
};

// The service's outgoing requests to the identity provider. One interface so that a test can
// count or refuse them; the real one is libcurl.
class HttpFetch {
public:
    virtual ~HttpFetch() = default;
    virtual Result<FetchReply> get(const std::string& url) = 0;
    virtual Result<FetchReply> post_form(const std::string& url, const FormFields& fields) = 0;
};

class CurlFetch final : public HttpFetch {
public:
    explicit CurlFetch(long timeout_milliseconds = 10000);
    Result<FetchReply> get(const std::string& url) override;
    Result<FetchReply> post_form(const std::string& url, const FormFields& fields) override;

private:
    Result<FetchReply> perform(const std::string& url, const std::string* form_body);

    long m_timeout_milliseconds;
};

} // namespace vantress::oidc
