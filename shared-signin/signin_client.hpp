#pragma once
// The blocking HTTPS client of the sign-in calls (libcurl with OpenSSL) and the four calls.
// No call logs; no token, ticket or body ever appears in an error.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace shared_signin {

// 0 refused (401/403); 1 unavailable (not sent, no reply, other non-2xx incl. 3xx);
// 2 bad reply (2xx but body unreadable, not JSON, or a required member missing).
enum class SsoErrorKind : std::uint8_t { Refused = 0, Unavailable = 1, BadReply = 2 };

// A reply body longer than this is not read on (the sign-in replies are a few hundred
// bytes): the transfer stops and the call answers as for a body that is not JSON.
inline constexpr std::size_t max_reply_body_bytes = std::size_t{1} << 20;

// "https://" + the web application host.
[[nodiscard]] std::string base_address();

// One client: 4 s connect, 8 s total, user agent "TavloDesktop-Signin/0.1.0"; HTTPS only,
// redirects are not followed. Trusts the system store, or SSL_CERT_FILE / SSL_CERT_DIR
// where set. Owns one connection handle that it reuses between calls: use a client from
// one thread at a time (a copy gets a handle of its own).
class HttpClient {
public:
    struct Settings {
        long connect_timeout_ms = 4000;  // 0: the library's default
        long total_timeout_ms = 8000;
        std::string user_agent = "TavloDesktop-Signin/0.1.0";  // empty: none
        std::string base_address = shared_signin::base_address();
    };
    struct Reply {
        long status = 0;
        // The body read in full, or why not. Not read at all for a status outside 2xx, nor
        // past max_reply_body_bytes.
        std::expected<std::string, std::string> body;
    };
    struct Header {
        std::string name;   // lower case
        std::string value;
        bool sensitive = false;  // wiped after use; never in any output
    };
    struct CurlDeleter {
        void operator()(void* handle) const noexcept;
    };

    // Builds a client; fails only when the HTTPS library cannot take the settings.
    [[nodiscard]] static std::expected<HttpClient, std::string> build(Settings settings);
    // As build; a client that could not be built answers every call as not sent.
    explicit HttpClient(Settings settings);
    // The library's defaults: no user agent of its own, 30 s total time-out.
    [[nodiscard]] static HttpClient fallback();

    HttpClient(const HttpClient& other);
    HttpClient& operator=(const HttpClient& other);
    HttpClient(HttpClient&&) noexcept = default;
    HttpClient& operator=(HttpClient&&) noexcept = default;
    ~HttpClient() = default;

    [[nodiscard]] const Settings& settings() const noexcept { return settings_; }

    // POST with "content-type: application/json" to base_address + path; nullopt when the
    // request was not sent or no final status came (a header value with a control character
    // is never sent).
    [[nodiscard]] std::optional<Reply> post_json(std::string_view path, std::string_view body,
                                                 const std::vector<Header>& extra) const;

private:
    HttpClient(Settings settings, std::unique_ptr<void, CurlDeleter> handle);

    Settings settings_;
    std::unique_ptr<void, CurlDeleter> handle_;  // a CURL easy handle; may be null
};

// HttpClient::build with the default settings, else the fallback. Never fails.
[[nodiscard]] HttpClient signin_client();

[[nodiscard]] std::expected<nlohmann::json, SsoErrorKind> read_json_reply(HttpClient::Reply reply);

struct RenewedSession {
    std::string token;
    std::string refresh_token;
};
struct ClientSession {
    std::string user_id;
    std::string token;
    std::string refresh_token;
};

[[nodiscard]] std::expected<RenewedSession, SsoErrorKind> refresh_shared_session(
    const HttpClient& client, std::string_view refresh_token);
[[nodiscard]] std::expected<std::string, SsoErrorKind> mint_ticket(const HttpClient& client,
                                                                   std::string_view access_token);
[[nodiscard]] std::expected<ClientSession, SsoErrorKind> client_session(const HttpClient& client,
                                                                        std::string_view ticket);

// The sign-out everywhere request; its outcome is never looked at.
void send_sign_out(const HttpClient& client, std::string_view refresh_token);

}  // namespace shared_signin
