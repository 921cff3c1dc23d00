#pragma once
// The blocking HTTPS client of the sign-in calls (libcurl with OpenSSL) and the four calls.
// No call logs; no token, ticket or body ever appears in an error.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace shared_signin {

// 0 refused (401/403); 1 unavailable (not sent, no reply, other non-2xx incl. 3xx);
// 2 bad reply (2xx but body unreadable, not JSON, or a required member missing).
enum class SsoErrorKind : std::uint8_t { Refused = 0, Unavailable = 1, BadReply = 2 };

// One client: 4 s connect, 8 s total, user agent "TavloDesktop-Signin/0.1.0"; redirects are
// not followed. The fallback has no user agent and a 30 s total time-out.
class HttpClient {
public:
    struct Settings {
        long connect_timeout_ms = 4000;
        long total_timeout_ms = 8000;
        std::string user_agent = "TavloDesktop-Signin/0.1.0";
    };
    struct Reply {
        long status = 0;
        std::expected<std::string, std::string> body;  // read in full, or why not
    };
    struct Header {
        std::string name;   // lower case
        std::string value;
        bool sensitive = false;
    };

    explicit HttpClient(Settings settings);
    static HttpClient fallback();
    [[nodiscard]] const Settings& settings() const noexcept { return settings_; }

    // POST with "content-type: application/json"; nullopt when not sent or no reply.
    [[nodiscard]] std::optional<Reply> post_json(const std::string& url, const std::string& body,
                                                 const std::vector<Header>& extra) const;

private:
    Settings settings_;
};

[[nodiscard]] HttpClient signin_client();

// "https://" + the web application host.
[[nodiscard]] std::string base_address();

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

}  // namespace shared_signin
