/*
 * Sends the sign-in requests as JSON POSTs over one libcurl handle per client and turns the
 * replies into typed values or an SsoErrorKind. Credentials are checked for UTF-8 first; the
 * request then goes through post() to post_json, where the header and body callbacks fill a
 * Transfer while curl_easy_perform runs, and read_json_reply sorts the outcome. Lasting options
 * are set when the client is made, while those of one request are set before its transfer and
 * their pointers cleared after it. The handle is shared by a client's calls, so two threads must
 * not use one client at once.
 */
#include "shared-signin/signin_client.hpp"

#include <cstdlib>
#include <cstring>

#include <curl/curl.h>

#include "build_settings.hpp"
#include "platform/text/white_space.hpp"
#include "shared-signin/src/wipe.hpp"

namespace shared_signin {
namespace {

constexpr long fallback_total_timeout_ms = 30'000;
constexpr std::string_view path_refresh = "/api/auth/refresh";
constexpr std::string_view path_ticket = "/api/sso/ticket";
constexpr std::string_view path_client_session = "/api/sso/client-session";
constexpr std::string_view path_logout = "/api/auth/logout";
constexpr std::string_view ticket_panel = "feso-desktop";
// Counted in bytes: a ticket of 15 is a bad reply, one of 16 passes.
constexpr std::size_t min_ticket_bytes = 16;

// Owner of a header list whose strings may hold a credential: wiped before they are freed.
struct HeaderList {
    curl_slist* list = nullptr;
    HeaderList() = default;
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList() {
        for (curl_slist* node = list; node != nullptr; node = node->next) {
            OPENSSL_cleanse(node->data, std::strlen(node->data));
        }
        curl_slist_free_all(list);
    }
    // curl_slist_append copies the text, so this line can be wiped at once. On failure it returns
    // null and leaves the old list whole; `list` is then kept, and the destructor still wipes and
    // frees it.
    bool append(std::string line) {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        wipe(line);
        if (grown == nullptr) return false;
        list = grown;
        return true;
    }
};

// Field values: visible ASCII, space, tab and bytes of 128 and more (RFC 9110).
bool is_header_value(std::string_view value) noexcept {
    // Refusing CR and LF keeps a value from ending its line and starting another header. The cast
    // matters where char is signed: byte 0xC3 would be negative there and fail the test against
    // 0x20, but as 195 it passes.
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
    }
    return true;
}

// What one transfer learnt: the final status once its headers ended, and the body.
struct Transfer {
    // Borrowed from the client, so that on_header can ask for the status.
    CURL* handle = nullptr;
    // Stays 0 until a final header block has ended, which post_json takes as no reply.
    long final_status = 0;
    bool body_refused = false;  // the status was outside 2xx, so the body is left unread
    bool body_too_long = false;  // past max_reply_body_bytes: read no further
    std::string body;
};

bool is_success(long status) noexcept { return status >= 200 && status <= 299; }

// Called once for each header line. The status is taken at the blank line that closes a block:
// with a 100 block followed by a 200 block, the first leaves final_status at 0 and the second sets
// it to 200.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    const std::string_view line(data, bytes);
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200) transfer->final_status = status;  // 1xx blocks are interim
    }
    return bytes;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    // Relies on the headers having been delivered before the body, so final_status is already set
    // here.
    if (!is_success(transfer->final_status)) {
        transfer->body_refused = true;
        return 0;  // ends the transfer: a refusal's or an error's body is never read
    }
    const std::size_t bytes = size * count;
    // Subtracting avoids an overflow in the sum, and cannot wrap itself because this test keeps
    // the stored size within the limit. With a limit of 100 and 90 bytes held, a chunk of 10 fits
    // and one of 11 is refused whole.
    if (bytes > max_reply_body_bytes - transfer->body.size()) {
        transfer->body_too_long = true;
        return 0;  // a short count ends the transfer at once
    }
    transfer->body.append(data, bytes);
    return bytes;
}

// The library's global set-up, once per process before the first handle (it is not safe to
// let two threads race into it through curl_easy_init).
CURL* new_handle() {
    // The static's initialiser runs once even when threads arrive together. A failed set-up is
    // remembered too, so later calls return null without another try.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready ? curl_easy_init() : nullptr;
}

// A null handle counts as a refused option, so the constructor can pass on new_handle()'s result
// unchecked.
bool applied(CURL* handle, CURLcode code) { return handle != nullptr && code == CURLE_OK; }

// Options that every client has, the fallback included; false when one is refused.
bool apply_common(CURL* handle) {
    // Without this, libcurl may use signals for its time-outs, which disturb a process with
    // several threads.
    bool ok = applied(handle, curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
    ok = ok && applied(handle, curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L));
    ok = ok && applied(handle, curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https"));
    // A token in a body is never re-sent to another address.
    ok = ok && applied(handle, curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L));
    // Passed on by hand, as the curl tool does for itself; an empty value leaves the library's
    // default in place.
    if (const char* file = std::getenv("SSL_CERT_FILE"); ok && file != nullptr && *file != '\0') {
        ok = applied(handle, curl_easy_setopt(handle, CURLOPT_CAINFO, file));
    }
    if (const char* dir = std::getenv("SSL_CERT_DIR"); ok && dir != nullptr && *dir != '\0') {
        ok = applied(handle, curl_easy_setopt(handle, CURLOPT_CAPATH, dir));
    }
    return ok;
}

bool apply_settings(CURL* handle, const HttpClient::Settings& settings) {
    bool ok = apply_common(handle);
    // Zero leaves the library's own limit alone, so in the fallback client connecting is bounded
    // by the 30 s total.
    if (ok && settings.connect_timeout_ms > 0) {
        ok = applied(handle, curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, settings.connect_timeout_ms));
    }
    if (ok && settings.total_timeout_ms > 0) {
        ok = applied(handle, curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, settings.total_timeout_ms));
    }
    return ok;
}

// Gives null both for a missing name and for a value that is not an object, such as a reply of [],
// so callers need not check the shape first. The pointer leads into `object` and is good only
// while that lives.
const nlohmann::json* member(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// A member of another type counts as missing: {"token": 5} gives null.
const std::string* string_member(const nlohmann::json& object, const char* name) {
    const nlohmann::json* value = member(object, name);
    return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// POSTs one body (members sorted by name, compact); the text is wiped afterwards.
std::optional<HttpClient::Reply> post(const HttpClient& client, std::string_view path,
                                      const nlohmann::json& body,
                                      const std::vector<HttpClient::Header>& extra = {}) {
    // With `replace`, invalid UTF-8 becomes U+FFFD instead of throwing. A token altered that way
    // would be a different token, hence the sendable() checks before this point.
    std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto reply = client.post_json(path, text, extra);
    wipe(text);
    return reply;
}

// A text that is not UTF-8 cannot stand in a JSON body: such a request is not sent.
bool sendable(std::string_view text) noexcept { return platform::text::is_valid_utf8(text); }

// A request that was not sent and one without a reply both arrive as nullopt and become
// Unavailable; whatever has a status is left to read_json_reply.
std::expected<nlohmann::json, SsoErrorKind> call(const HttpClient& client, std::string_view path,
                                                 const nlohmann::json& body,
                                                 const std::vector<HttpClient::Header>& extra = {}) {
    auto reply = post(client, path, body, extra);
    if (!reply) return std::unexpected(SsoErrorKind::Unavailable);
    return read_json_reply(std::move(*reply));
}

}  // namespace

void HttpClient::CurlDeleter::operator()(void* handle) const noexcept { curl_easy_cleanup(handle); }

std::string base_address() { return std::string("https://") + build_settings::app_host; }

HttpClient::HttpClient(Settings settings, std::unique_ptr<void, CurlDeleter> handle)
    : settings_(std::move(settings)), handle_(std::move(handle)) {}

// A failed set-up is not reported here: handle_ stays null, and post_json then returns nullopt for
// every request.
HttpClient::HttpClient(Settings settings) : settings_(std::move(settings)) {
    std::unique_ptr<void, CurlDeleter> handle(new_handle());
    if (apply_settings(handle.get(), settings_)) handle_ = std::move(handle);
}

// Does the constructor's set-up but reports a failure, which lets signin_client choose the
// fallback.
std::expected<HttpClient, std::string> HttpClient::build(Settings settings) {
    std::unique_ptr<void, CurlDeleter> handle(new_handle());
    if (handle == nullptr) return std::unexpected(std::string("the HTTPS library could not make a handle"));
    if (!apply_settings(handle.get(), settings)) {
        return std::unexpected(std::string("the HTTPS library refused a setting"));
    }
    return HttpClient(std::move(settings), std::move(handle));
}

// Skips the connect time-out option, so it can work where that option was refused; the options of
// apply_common are still required.
HttpClient HttpClient::fallback() {
    Settings settings;
    settings.connect_timeout_ms = 0;
    settings.total_timeout_ms = fallback_total_timeout_ms;
    settings.user_agent.clear();
    return HttpClient(std::move(settings));
}

// Duplicating copies the options already set, so they are not applied again. post_json clears its
// pointers after a transfer, so the copy inherits none to dead buffers. If duplication fails, the
// copy has a null handle and sends nothing.
HttpClient::HttpClient(const HttpClient& other) : settings_(other.settings_) {
    if (other.handle_ != nullptr) handle_.reset(curl_easy_duphandle(other.handle_.get()));
}

HttpClient& HttpClient::operator=(const HttpClient& other) {
    if (this != &other) *this = HttpClient(other);
    return *this;
}

// A returned Reply means that a final status arrived, even if the body did not. A null handle, a
// refused header or option, and a transfer that broke before the status all give nullopt.
std::optional<HttpClient::Reply> HttpClient::post_json(std::string_view path, std::string_view body,
                                                       const std::vector<Header>& extra) const {
    CURL* handle = handle_.get();
    if (handle == nullptr) return std::nullopt;

    HeaderList headers;
    bool ok = headers.append("content-type: application/json");
    // Sent by name in lower case, and no "Expect: 100-continue" pause before large bodies.
    if (!settings_.user_agent.empty()) ok = ok && headers.append("user-agent: " + settings_.user_agent);
    ok = ok && headers.append("Expect:");
    for (const Header& header : extra) {
        // Nothing has been set on the handle yet, so leaving here needs only the HeaderList
        // destructor.
        if (!is_header_value(header.value) || header.name.empty()) return std::nullopt;
        ok = ok && headers.append(header.name + ": " + header.value);
    }
    if (!ok) return std::nullopt;

    const std::string url = settings_.base_address + std::string(path);
    Transfer transfer{handle, 0, false, false, {}};
    // The library copies the URL but keeps a bare pointer to the header list, so `headers` must
    // outlive the transfer.
    ok = applied(handle, curl_easy_setopt(handle, CURLOPT_URL, url.c_str()));
    ok = ok && applied(handle, curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.list));
    ok = ok && applied(handle, curl_easy_setopt(handle, CURLOPT_POST, 1L));
    // Not copied by the library: `body` outlives the transfer, and only the caller wipes it.
    ok = ok && applied(handle, curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data()));
    // The size must be given: a string_view need not end in a NUL, which the library would
    // otherwise search for.
    ok = ok && applied(handle, curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                                                static_cast<curl_off_t>(body.size())));
    ok = ok && applied(handle, curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header));
    ok = ok && applied(handle, curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer));
    ok = ok && applied(handle, curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body));
    ok = ok && applied(handle, curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer));
    std::optional<Reply> reply;
    if (ok) {
        const CURLcode code = curl_easy_perform(handle);
        // The status decides, not `code`: a 401 with a body makes on_body stop the transfer, so
        // `code` is a write error although the server did answer.
        if (transfer.final_status != 0) {
            reply.emplace();
            reply->status = transfer.final_status;
            // Both flags are tested before `code`, since either one shows up there only as a
            // general write error.
            if (transfer.body_refused) {
                reply->body = std::unexpected(std::string("body not read"));
            } else if (transfer.body_too_long) {
                reply->body = std::unexpected(std::string("body too long"));
            } else if (code != CURLE_OK) {
                reply->body = std::unexpected(std::string(curl_easy_strerror(code)));
            } else {
                reply->body = std::move(transfer.body);
            }
        }
    }
    // Nothing of this call stays in the handle: the header list and the body die here.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
    // Matters where the body was not moved into the reply, such as after a transfer that broke
    // midway.
    wipe(transfer.body);
    return reply;
}

// Always returns a client, but the fallback may lack a handle too; its calls then end as
// Unavailable.
HttpClient signin_client() {
    auto built = HttpClient::build(HttpClient::Settings{});
    if (built) return std::move(*built);
    return HttpClient::fallback();
}

// 401 and 403 must be tested first, or the next line would make them Unavailable. So 403 gives
// Refused, 302 gives Unavailable, and 200 with a body cut short gives BadReply.
std::expected<nlohmann::json, SsoErrorKind> read_json_reply(HttpClient::Reply reply) {
    if (reply.status == 401 || reply.status == 403) return std::unexpected(SsoErrorKind::Refused);
    if (!is_success(reply.status)) return std::unexpected(SsoErrorKind::Unavailable);
    if (!reply.body) return std::unexpected(SsoErrorKind::BadReply);
    // The false turns exceptions off: text that does not parse, an empty body included, yields a
    // discarded value.
    auto value = nlohmann::json::parse(*reply.body, nullptr, false);
    wipe(*reply.body);
    if (value.is_discarded()) return std::unexpected(SsoErrorKind::BadReply);
    return value;
}

std::expected<RenewedSession, SsoErrorKind> refresh_shared_session(const HttpClient& client,
                                                                   std::string_view refresh_token) {
    if (!sendable(refresh_token)) return std::unexpected(SsoErrorKind::Unavailable);
    auto reply = call(client, path_refresh, {{"refreshToken", refresh_token}});
    if (!reply) return std::unexpected(reply.error());
    const std::string* token = string_member(*reply, "token");
    const std::string* refreshed = string_member(*reply, "refreshToken");
    // Both tokens are required, so a reply with only a new access token is not passed on as half a
    // session.
    if (token == nullptr || refreshed == nullptr) return std::unexpected(SsoErrorKind::BadReply);
    return RenewedSession{*token, *refreshed};
}

std::expected<std::string, SsoErrorKind> mint_ticket(const HttpClient& client, std::string_view access_token) {
    if (!sendable(access_token)) return std::unexpected(SsoErrorKind::Unavailable);
    std::vector<HttpClient::Header> extra;
    extra.push_back({"authorization", "Bearer " + std::string(access_token), true});
    auto reply = call(client, path_ticket, {{"panel", ticket_panel}}, extra);
    // Done before the reply is looked at, so the bearer value is wiped on the error path as well.
    wipe(extra.front().value);
    if (!reply) return std::unexpected(reply.error());
    const std::string* ticket = string_member(*reply, "ticket");
    if (ticket == nullptr || ticket->size() < min_ticket_bytes) return std::unexpected(SsoErrorKind::BadReply);
    // Copied out, because `ticket` points into the reply, which ends with this function.
    return *ticket;
}

std::expected<ClientSession, SsoErrorKind> client_session(const HttpClient& client, std::string_view ticket) {
    if (!sendable(ticket)) return std::unexpected(SsoErrorKind::Unavailable);
    auto reply = call(client, path_client_session, {{"ticket", ticket}});
    if (!reply) return std::unexpected(reply.error());
    const nlohmann::json* user = member(*reply, "user");
    const std::string* id = user != nullptr ? string_member(*user, "id") : nullptr;
    const std::string* token = string_member(*reply, "token");
    const std::string* refreshed = string_member(*reply, "refreshToken");
    // A missing or non-object user leaves `id` null and fails here. Only the id must also be
    // non-empty; the two tokens need only be strings.
    if (id == nullptr || id->empty() || token == nullptr || refreshed == nullptr) {
        return std::unexpected(SsoErrorKind::BadReply);
    }
    return ClientSession{*id, *token, *refreshed};
}

// Blocks until the transfer ends, and sign_out_everywhere holds the device lock meanwhile.
void send_sign_out(const HttpClient& client, std::string_view refresh_token) {
    // The reply is released unread: no outcome of this request changes the sign-out.
    if (!sendable(refresh_token)) return;
    (void)post(client, path_logout, {{"everywhere", true}, {"refreshToken", refresh_token}});
}

}  // namespace shared_signin
