/*
 * Serves reads, upserts and conditional updates of the table app_state over HTTP, in the manner of
 * PostgREST. The three entry points run the same course: check headers and query string, find the
 * caller, then work on the caller's own row through the Store. A refusal is a finished
 * HttpResponse that is returned at once, so the checking helpers return nullopt when there is
 * nothing to refuse. The state document travels as raw JSON text from the request to the store and
 * from there to the answer, while the other two columns are handled as plain text.
 */
#include "AppStateTable.h"

#include "../auth/Crypto.h"
#include "JsonScan.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace vantress::sync {

using nlohmann::json;

namespace {

    constexpr int64_t CLOCK_SKEW_SECONDS = 30;
    // The names a client may use, in the order they are written when it asks for all of them.
    const char* const COLUMNS[] = { "user_id", "state", "updated_at" };

    bool is_column(const std::string& name)
    {
        return std::find(std::begin(COLUMNS), std::end(COLUMNS), name) != std::end(COLUMNS);
    }

    // Strips spaces only; tabs stay. For " a b " the first other character is at 1 and the last at
    // 3, so three characters are kept: "a b".
    std::string trim(const std::string& text)
    {
        const size_t first = text.find_first_not_of(' ');
        if (first == std::string::npos)
            return "";
        return text.substr(first, text.find_last_not_of(' ') - first + 1);
    }

    std::string lower(std::string text)
    {
        std::transform(text.begin(), text.end(), text.begin(),
            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }

    // Gives at least one part, since empty text yields one empty string. "a, b," yields "a", "b"
    // and "".
    std::vector<std::string> split(const std::string& text, char separator)
    {
        std::vector<std::string> parts;
        size_t start = 0;
        while (true) {
            const size_t end = text.find(separator, start);
            // After the last separator `end` is npos, and npos - start is still larger than what
            // is left, so substr takes the rest.
            parts.push_back(trim(text.substr(start, end - start)));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return parts;
    }

    // The message goes between double quotes in the header as it stands, so it must not contain a
    // quote itself.
    HttpResponse unauthorized_token(const std::string& code, const std::string& message)
    {
        HttpResponse response = rest_error(401, code, message);
        response.set_header("WWW-Authenticate",
            "Bearer error=\"invalid_token\", error_description=\"" + message + "\"");
        return response;
    }

    // For callers who have not signed in, hence 401; a signed-in caller who reaches for another
    // user's row gets the same code with 403 from row_security_refused.
    HttpResponse permission_denied()
    {
        return rest_error(401, "42501", "permission denied for table app_state");
    }

    HttpResponse row_security_refused()
    {
        return rest_error(
            403, "42501", "new row violates row-level security policy for table \"app_state\"");
    }

    HttpResponse bad_uuid(const std::string& text)
    {
        return rest_error(400, "22P02", "invalid input syntax for type uuid: \"" + text + "\"");
    }

    HttpResponse not_null(const char* column)
    {
        return rest_error(400, "23502",
            std::string("null value in column \"") + column
                + "\" of relation \"app_state\" violates not-null constraint");
    }

    // No header means the default schema and passes. Reads hand in Accept-Profile, writes
    // Content-Profile.
    std::optional<HttpResponse> check_profile(const std::optional<std::string>& profile)
    {
        if (!profile || *profile == "public")
            return std::nullopt;
        return rest_error(406, "PGRST106", "Invalid schema: " + *profile, std::nullopt,
            std::string("Only the following schemas are exposed: public"));
    }

    // The columns of one row as a JSON object, appended to `out`: the document as stored, the two
    // text columns escaped.
    void append_row(std::string& out, std::string_view user_id, std::string_view state,
        std::string_view updated_at, const std::vector<std::string>& columns)
    {
        out += '{';
        bool first = true;
        for (const auto& column : columns) {
            if (!first)
                out += ',';
            first = false;
            // Column names need no escaping, because parse_row_query lets only those in COLUMNS
            // through.
            out += '"';
            out += column;
            out += "\":";
            // The state must already be valid JSON, since it is copied in without a check; the
            // other two are plain text and get their quotes and escapes from dump.
            if (column == "user_id")
                out += json(user_id).dump();
            else if (column == "state")
                out += state;
            else
                out += json(updated_at).dump();
        }
        out += '}';
    }

    // Used only to reserve memory: if a row turns out longer, the string grows by itself, at the
    // price of another copy.
    size_t row_size(std::string_view state)
    {
        return state.size() + 160;
    }

    // What a read or a conditional update names in its query string: the columns to answer
    // with and the eq. filters on the row's two text columns.
    struct RowQuery {
        std::vector<std::string> columns;
        std::optional<std::string> user_id;
        std::optional<std::string> updated_at;
    };

    // Fills `query` and stops at the first parameter it refuses. "select=state&updated_at=eq.5"
    // gives the single column state and the filter text "5"; "select=*" and an empty select give
    // all the columns.
    std::optional<HttpResponse> parse_row_query(const HttpRequest& request, RowQuery& query)
    {
        for (const auto& [name, value] : request.query) {
            if (name == "select") {
                for (const auto& column : split(value.empty() ? "*" : value, ',')) {
                    if (column == "*") {
                        query.columns.insert(
                            query.columns.end(), std::begin(COLUMNS), std::end(COLUMNS));
                    } else if (is_column(column)) {
                        query.columns.push_back(column);
                    } else {
                        return rest_error(
                            400, "42703", "column app_state." + column + " does not exist");
                    }
                }
            } else if (name == "order" || name == "limit" || name == "offset" || name == "apikey"
                || name == "columns" || name == "on_conflict") {
                // These have no effect here. upsert looks at on_conflict itself, before it calls
                // this function.
                continue;
            } else if (!is_column(name)) {
                return rest_error(400, "42703", "column app_state." + name + " does not exist");
            } else if (!value.starts_with("eq.") || name == "state") {
                // A filter that is not understood is refused rather than skipped, since an update
                // without it could change a row the client meant to leave alone. The state column
                // takes no filter at all.
                return rest_error(400, "PGRST100", "\"failed to parse filter (" + value + ")\"");
            } else if (name == "user_id") {
                const std::string id = value.substr(3);
                if (!is_uuid(id))
                    return bad_uuid(id);
                // UUIDs may be written in either case, and this one is later compared byte for
                // byte with the caller's id.
                query.user_id = lower(id);
            } else {
                query.updated_at = value.substr(3);
            }
        }
        // Without a select parameter the answer carries every column, so append_row has at least
        // one to write.
        if (query.columns.empty())
            query.columns.assign(std::begin(COLUMNS), std::end(COLUMNS));
        return std::nullopt;
    }

    // The Prefer header's values this table acts on, and the ones to name in Preference-Applied.
    struct Preferences {
        bool merge = false;
        bool ignore = false;
        bool representation = false;
        std::string applied;
    };

    // Values from several Prefer headers add up. Those not known here are passed over and left out
    // of `applied`: "return=representation, count=exact" sets one flag and leaves
    // "return=representation" as the text to send back.
    Preferences preferences_of(const HttpRequest& request)
    {
        Preferences preferences;
        for (const auto& [name, value] : request.headers) {
            if (lower(name) != "prefer")
                continue;
            for (const auto& preference : split(value, ',')) {
                if (preference == "resolution=merge-duplicates")
                    preferences.merge = true;
                else if (preference == "resolution=ignore-duplicates")
                    preferences.ignore = true;
                else if (preference == "return=representation")
                    preferences.representation = true;
                else
                    continue;
                preferences.applied += (preferences.applied.empty() ? "" : ", ") + preference;
            }
        }
        return preferences;
    }

    // A missing Content-Type counts as JSON. Only the start is compared, so "application/json;
    // charset=utf-8" passes too.
    std::optional<HttpResponse> check_json_content(const HttpRequest& request)
    {
        const std::string content_type
            = lower(request.header("Content-Type").value_or("application/json"));
        if (!content_type.starts_with("application/json"))
            return rest_error(415, "PGRST107", "Content-Type not acceptable: " + content_type);
        return std::nullopt;
    }

    HttpResponse unknown_column(const std::string& key)
    {
        return rest_error(400, "PGRST204",
            "Could not find the '" + key + "' column of 'app_state' in the schema cache");
    }

    // The text stored for a text column: a JSON string decoded, anything else as written.
    std::string column_text(std::string_view raw)
    {
        // "\"abc\"" becomes abc without its quotes, while the number 5 becomes the text 5. The raw
        // value must be valid JSON, because parse throws on anything else; the callers pass values
        // that came out of parse_objects.
        if (!raw.empty() && raw.front() == '"')
            return json::parse(raw).get<std::string>();
        return std::string(raw);
    }

}

HttpResponse rest_error(int status, const std::string& code, const std::string& message,
    const std::optional<std::string>& details, const std::optional<std::string>& hint)
{
    // Missing details and hint are written as null instead of being left out, so the body has the
    // same four keys for each error.
    const json body = {
        { "code", code },
        { "details", details ? json(*details) : json(nullptr) },
        { "hint", hint ? json(*hint) : json(nullptr) },
        { "message", message },
    };
    return HttpResponse::json(status, body.dump());
}

// All three are kept as references, so they must outlive the table.
AppStateTable::AppStateTable(Store& store, const AuthService& auth, const Config& config)
    : m_store(store)
    , m_auth(auth)
    , m_config(config)
{
}

// Success with nullopt means anonymous, which the entry points turn into permission_denied;
// failure holds an answer they return unchanged. An absent header is anonymous, but a header that
// is present and not "Bearer ", in any case, is an error.
Result<std::optional<Caller>, HttpResponse> AppStateTable::caller_of(
    const HttpRequest& request) const
{
    using R = Result<std::optional<Caller>, HttpResponse>;
    const std::string authorization = request.header("Authorization").value_or("");
    if (authorization.empty())
        return R::success(std::nullopt);
    if (authorization.size() < 7 || lower(authorization.substr(0, 7)) != "bearer ")
        return R::failure(unauthorized_token("PGRST301", "No suitable key or wrong key type"));
    // The keys are compared before the token check, so a client that sends one as its bearer token
    // is treated as anonymous and not as the holder of a bad token.
    const std::string token = trim(authorization.substr(7));
    // The publishable key stands for "no user", as the hosted gateway treats it.
    for (const auto& key : m_config.publishable_keys) {
        if (constant_time_equal(key, token))
            return R::success(std::nullopt);
    }
    const auto caller = m_auth.check_access_token(token, CLOCK_SKEW_SECONDS);
    if (caller.ok())
        return R::success(caller.value());
    // An expired token and an ended session get messages of their own, so that a client can tell
    // them apart; the other problems share the answer given for a header without "Bearer ".
    switch (caller.error()) {
    case AuthService::TokenProblem::Expired:
        return R::failure(unauthorized_token("PGRST303", "JWT expired"));
    case AuthService::TokenProblem::SessionGone:
        return R::failure(unauthorized_token("PGRST301", "JWT session has ended"));
    default:
        return R::failure(unauthorized_token("PGRST301", "No suitable key or wrong key type"));
    }
}

// The query string is parsed before the caller is looked up, so a malformed request gets its 400
// even without a token.
HttpResponse AppStateTable::select(const HttpRequest& request)
{
    if (auto refused = check_profile(request.header("Accept-Profile")))
        return *refused;

    RowQuery query;
    if (auto refused = parse_row_query(request, query))
        return *refused;

    const auto caller = caller_of(request);
    if (!caller.ok())
        return caller.error();
    if (!caller.value())
        return permission_denied();

    // The answer is built while the row is read, straight from the store's buffer: the document
    // is copied once, into a body of the right size.
    const std::string accept = request.header("Accept").value_or("");
    const bool single = accept.find("application/vnd.pgrst.object+json") != std::string::npos;
    std::string body;
    bool found = false;
    // The store is asked for the caller's own id and no other. A filter for another user skips the
    // read and ends like a missing row, so the answer does not tell whether that row exists.
    if (!query.user_id || *query.user_id == caller.value()->user_id)
        m_store.read_app_state_with(caller.value()->user_id, [&](const AppStateView& row) {
            // A row that fails the filter leaves `found` false and `body` empty, just as if there
            // were no row.
            if (query.updated_at && *query.updated_at != row.updated_at)
                return;
            found = true;
            // The 2 is for the brackets around the row in the list form.
            body.reserve(row_size(row.state) + 2);
            if (!single)
                body += '[';
            append_row(body, row.user_id, row.state, row.updated_at, query.columns);
            if (!single)
                body += ']';
        });

    // A client that asks for a single object gets an error when there is no row; the list form
    // below answers the same case with 200 and "[]".
    if (single) {
        if (!found)
            return rest_error(406, "PGRST116", "Cannot coerce the result to a single JSON object",
                std::string("The result contains 0 rows"));
        HttpResponse response = HttpResponse::json(200, std::move(body));
        response.set_header("Content-Type", "application/vnd.pgrst.object+json; charset=utf-8");
        response.set_header("Content-Range", "0-0/*");
        return response;
    }
    if (!found)
        body = "[]";
    HttpResponse response = HttpResponse::json(200, std::move(body));
    response.set_header("Content-Range", found ? "0-0/*" : "*/*");
    return response;
}

// Turns each object of the body into an AppStateWrite and hands them to the store in one call. One
// bad object refuses the whole request before the store is touched.
HttpResponse AppStateTable::upsert(const HttpRequest& request)
{
    if (auto refused = check_profile(request.header("Content-Profile")))
        return *refused;
    if (auto refused = check_json_content(request))
        return *refused;
    const Preferences preferences = preferences_of(request);
    // A request may leave on_conflict out, but if it names a target, that must be the table's key,
    // user_id.
    if (const auto conflict = request.query_value("on_conflict");
        conflict && *conflict != "user_id")
        return rest_error(400, "42P10",
            "there is no unique or exclusion constraint matching the ON CONFLICT target");
    RowQuery query;
    if (auto refused = parse_row_query(request, query))
        return *refused;

    const auto caller = caller_of(request);
    if (!caller.ok())
        return caller.error();
    if (!caller.value())
        return permission_denied();

    // One pass checks the JSON and splits it, in time linear in its length.
    const auto body = parse_objects(request.body);
    if (!body)
        return rest_error(400, "PGRST102", "Empty or invalid json");

    std::vector<AppStateWrite> writes;
    writes.reserve(body->objects.size());
    for (const RawObject& object : body->objects) {
        // Views into the raw JSON, so the request and `body` must stay as they are while these are
        // in use. An unset one means the object does not have that key.
        std::optional<std::string_view> user_id;
        std::optional<std::string_view> state;
        std::optional<std::string_view> updated_at;
        for (const auto& [key, value] : object) {
            if (key == "user_id")
                user_id = value;
            else if (key == "state")
                state = value;
            else if (key == "updated_at")
                updated_at = value;
            else
                return unknown_column(key);
        }
        // The row's owner must be the caller: the access rule, checked by the service.
        if (!user_id || *user_id == "null")
            return row_security_refused();
        // A value that is not a string is taken as written, so the number 5 becomes "5" and fails
        // the UUID check instead of throwing.
        const std::string id = column_text(*user_id);
        if (!is_uuid(id))
            return bad_uuid(id);
        if (lower(id) != caller.value()->user_id)
            return row_security_refused();
        // Only a written null is refused here. A column that is left out stays unset in the write,
        // and the store reports MissingState or MissingUpdatedAt if it needs the value.
        if (state && *state == "null")
            return not_null("state");
        if (updated_at && *updated_at == "null")
            return not_null("updated_at");
        writes.push_back({ lower(id), state,
            updated_at ? std::optional<std::string>(column_text(*updated_at)) : std::nullopt });
    }

    // Every row or none, committed before the answer.
    const OnConflict on_conflict = preferences.ignore ? OnConflict::Ignore
        : preferences.merge                           ? OnConflict::Merge
                                                      : OnConflict::Refuse;
    // When a request names both resolutions, ignore wins over merge; when it names neither, the
    // store is told to refuse.
    const UpsertResult result = m_store.upsert_app_state(writes, on_conflict);
    switch (result.problem) {
    case WriteProblem::Duplicate:
        return rest_error(409, "23505",
            "duplicate key value violates unique constraint \"app_state_pkey\"",
            "Key (user_id)=(" + result.duplicate_user_id + ") already exists.");
    case WriteProblem::MissingState:
        return not_null("state");
    case WriteProblem::MissingUpdatedAt:
        return not_null("updated_at");
    case WriteProblem::None:
        break;
    }
    const bool inserted_any = result.inserted_any;
    std::string written;
    if (preferences.representation) {
        written += '[';
        // The document comes from the store's row if that carries one. Otherwise it is looked up
        // in this request's writes, where the last one for the user that has a state counts.
        for (const WrittenRow& row : result.rows) {
            std::string_view state;
            if (row.stored_state) {
                state = *row.stored_state;
            } else {
                for (const AppStateWrite& write : writes) {
                    if (write.user_id == row.user_id && write.state)
                        state = *write.state;
                }
            }
            // The opening bracket is already there, so a size above 1 means that a row has been
            // written before this one.
            if (written.size() > 1)
                written += ',';
            append_row(written, row.user_id, state, row.updated_at, query.columns);
        }
        written += ']';
    }
    // One inserted row is enough for 201; 200 means that no row was new.
    const int status = inserted_any ? 201 : 200;
    HttpResponse response = preferences.representation
        ? HttpResponse::json(status, std::move(written))
        : HttpResponse::empty(status);
    response.set_header("Content-Range", "*/*");
    if (!preferences.applied.empty())
        response.set_header("Preference-Applied", preferences.applied);
    return response;
}

HttpResponse AppStateTable::update(const HttpRequest& request)
{
    if (auto refused = check_profile(request.header("Content-Profile")))
        return *refused;
    if (auto refused = check_json_content(request))
        return *refused;
    const Preferences preferences = preferences_of(request);
    RowQuery query;
    if (auto refused = parse_row_query(request, query))
        return *refused;

    const auto caller = caller_of(request);
    if (!caller.ok())
        return caller.error();
    if (!caller.value())
        return permission_denied();

    // An update sets columns from one object; a list is not one.
    const auto body = parse_objects(request.body);
    if (!body || body->shape != BodyShape::Object)
        return rest_error(400, "PGRST102", "Empty or invalid json");

    std::optional<std::string_view> state;
    std::optional<std::string> updated_at;
    // front() relies on the shape check above, since a list could hold no object at all.
    for (const auto& [key, value] : body->objects.front()) {
        if (key == "state") {
            if (value == "null")
                return not_null("state");
            state = value;
        } else if (key == "updated_at") {
            if (value == "null")
                return not_null("updated_at");
            updated_at = column_text(value);
        } else if (key == "user_id") {
            // The row may keep its owner; it may not be given to anyone else.
            if (value == "null")
                return not_null("user_id");
            const std::string id = column_text(value);
            if (!is_uuid(id))
                return bad_uuid(id);
            if (lower(id) != caller.value()->user_id)
                return row_security_refused();
        } else {
            return unknown_column(key);
        }
    }

    // The access rule shows the caller their own row only: a filter naming another user's
    // row matches nothing.
    std::optional<WrittenRow> row;
    // A body that sets neither column, such as {} or one with only user_id, does not reach the
    // store and is answered like a filter that matched nothing.
    if ((!query.user_id || *query.user_id == caller.value()->user_id) && (state || updated_at))
        row = m_store.update_app_state_if(
            caller.value()->user_id, query.updated_at, state, updated_at);

    HttpResponse response = HttpResponse::empty(204);
    if (preferences.representation) {
        std::string written = "[";
        if (row) {
            // `state` is unset when the request changed only updated_at. The store must supply
            // stored_state in that case, because reading an empty optional is undefined.
            const std::string_view stored = row->stored_state ? *row->stored_state : *state;
            append_row(written, row->user_id, stored, row->updated_at, query.columns);
        }
        written += ']';
        response = HttpResponse::json(200, std::move(written));
    }
    // Set only now, because the representation branch replaces the whole response and would lose
    // earlier headers. With an empty 204 this header is what tells the client whether its row was
    // changed.
    response.set_header("Content-Range", row ? "0-0/*" : "*/*");
    if (!preferences.applied.empty())
        response.set_header("Preference-Applied", preferences.applied);
    return response;
}

} // namespace vantress::sync
