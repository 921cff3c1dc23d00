#pragma once
// Sign-in statuses and the sign-out everywhere.
#include <expected>
#include <string>
#include <string_view>

#include "shared-signin/signin_context.hpp"

namespace shared_signin {

struct SigninStatus {
    enum class Kind { Busy, Refused, NoVault, Text } kind;
    std::string text;  // "unavailable", "bad-reply", "bad-token", "bad-ticket" for Text
    [[nodiscard]] std::string word() const;  // "busy", "refused", "no-vault", or text
};

[[nodiscard]] SigninStatus status_from(SsoErrorKind kind);

// Under the device lock: read the record, tell the platform when there is one, delete the
// entry, write the marker. Answers whether a record was present; Busy or NoVault on failure.
[[nodiscard]] std::expected<bool, SigninStatus> sign_out_everywhere(const SigninContext& context);

}  // namespace shared_signin
