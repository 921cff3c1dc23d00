#pragma once
// What every shared sign-in operation receives; built afresh for one operation.
#include <chrono>
#include <filesystem>

#include "shared-signin/signin_client.hpp"
#include "shared-signin/vault.hpp"

namespace shared_signin {

struct SigninContext {
    VaultKey vault;
    std::filesystem::path dir;
    std::chrono::nanoseconds lock_timeout;
    HttpClient client;
};

// vault_key(), the given directory, 3 s, signin_client().
[[nodiscard]] SigninContext make_signin_context(std::filesystem::path dir);

// False only when TAVLO_SHARED_SIGNIN, trimmed of Unicode white space, is exactly "0".
[[nodiscard]] bool shared_signin_enabled();

}  // namespace shared_signin
