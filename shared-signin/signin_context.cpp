/*
 * Gathers what one sign-in operation needs into a fresh context and reads the environment switch
 * that can turn shared sign-in off.
 */
#include "shared-signin/signin_context.hpp"

#include <cstdlib>
#include <string_view>

#include "platform/text/white_space.hpp"

namespace shared_signin {

SigninContext make_signin_context(std::filesystem::path dir) {
    return SigninContext{vault_key(), std::move(dir), std::chrono::seconds(3), signin_client()};
}

bool shared_signin_enabled() {
    const char* value = std::getenv("TAVLO_SHARED_SIGNIN");
    // An unset or non-UTF-8 value leaves it on.
    if (value == nullptr || !platform::text::is_valid_utf8(value)) return true;
    return platform::text::trim_white_space(value) != std::string_view("0");
}

}  // namespace shared_signin
