#pragma once
// The hand-off address that signs a web view in with a one-time ticket, and its return path.
#include <string>
#include <string_view>

namespace shared_signin {

// Every byte but ASCII letters, digits and "-._~" as %XX (upper-case hex).
[[nodiscard]] std::string url_encode(std::string_view text);
// A path that starts with exactly one "/" (host and user information dropped).
[[nodiscard]] std::string sanitize_next_path(std::string_view address);
// base + "/api/sso/session?ticket=" + enc(ticket) + "&next=" + enc(next_path)
[[nodiscard]] std::string handoff_url(std::string_view ticket, std::string_view next_path);

}  // namespace shared_signin
