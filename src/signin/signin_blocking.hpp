#pragma once
// The blocking halves of the sign-in commands: keyring, device lock, marker and HTTPS work,
// on the runtime's pool of blocking threads (never the main thread). Each logs one line and
// answers a boolean or a status word.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "shared-signin/signin_context.hpp"

namespace tavlo {

// Success, or the status word that the page gets as the failure text.
using SigninResult = std::expected<bool, std::string>;

// The page's access token -> ticket -> client session -> shared record. True or a word.
[[nodiscard]] SigninResult signin_mint_blocking(const std::filesystem::path& dir, std::string_view access);
// A handed-over ticket -> client session -> shared record. True or a word.
[[nodiscard]] SigninResult signin_adopt_blocking(const std::filesystem::path& dir, std::string_view ticket);
// Sign-out everywhere: whether a record was removed, or "busy" / "no-vault".
[[nodiscard]] SigninResult signin_forget_blocking(const std::filesystem::path& dir);

// The same over a context the caller built.
[[nodiscard]] SigninResult signin_mint_blocking(const shared_signin::SigninContext& context,
                                                std::string_view access);
[[nodiscard]] SigninResult signin_adopt_blocking(const shared_signin::SigninContext& context,
                                                 std::string_view ticket);
[[nodiscard]] SigninResult signin_forget_blocking(const shared_signin::SigninContext& context);

// Whether the keyring holds a valid shared record; a keyring failure counts as none. No lock.
[[nodiscard]] bool shared_record_present(const shared_signin::SigninContext& context);

}  // namespace tavlo
