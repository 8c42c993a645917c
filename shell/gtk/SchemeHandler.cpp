#include "SchemeHandler.h"

#include "GObjectPointer.h"
#include "core/AppInfo.h"
#include "core/AssetRequest.h"
#include "core/SecurityHeaders.h"

#include <string>

namespace vantress {

namespace {

    // The host of a "scheme://host/..." URI, as written.
    std::string_view host_of(std::string_view uri)
    {
        const auto start = uri.find("://");
        if (start == std::string_view::npos)
            return {};
        const auto host = uri.substr(start + 3);
        return host.substr(0, host.find_first_of("/?#"));
    }

    void handle_request(WebKitURISchemeRequest* request, gpointer table_pointer)
    {
        const auto& table = *static_cast<const AssetTable*>(table_pointer);
        // Every host of the scheme reaches this handler; only the private one is answered.
        if (host_of(webkit_uri_scheme_request_get_uri(request)) != PRIVATE_HOST) {
            g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such host");
            webkit_uri_scheme_request_finish_error(request, error);
            return;
        }

        // get_path() is not percent-decoded and carries no query; serve_asset decodes it.
        auto response = serve_asset(table, webkit_uri_scheme_request_get_path(request));
        auto* body = new std::string(std::move(response.body));
        g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
            body->data(), body->size(),
            [](gpointer data) { delete static_cast<std::string*>(data); }, body);
        auto stream
            = GObjectPointer<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
        auto reply = GObjectPointer<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(
            stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
        webkit_uri_scheme_response_set_status(
            reply.get(), static_cast<guint>(response.status), nullptr);
        webkit_uri_scheme_response_set_content_type(reply.get(), response.content_type.c_str());
        // fetch() only sees the type when it is also a header.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
        soup_message_headers_append(
            headers, "Access-Control-Allow-Origin", std::string(PRIVATE_ORIGIN).c_str());
        for (const auto& [name, value] : hardening_headers())
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        webkit_uri_scheme_response_set_http_headers(reply.get(), headers);
        webkit_uri_scheme_request_finish_with_response(request, reply.get());
    }

} // namespace

void register_private_scheme(WebKitWebContext* context, const AssetTable& table)
{
    const std::string scheme(PRIVATE_SCHEME);
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(), &handle_request, const_cast<AssetTable*>(&table), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // A secure context (crypto.subtle for the sign-in client) that may fetch with CORS.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

} // namespace vantress
