#include "src/signin/switch_match.hpp"

#include <algorithm>
#include <string_view>

namespace tavlo {

namespace {

constexpr std::string_view state_switch = "--tavlo-signin-state";
constexpr std::string_view signout_switch = "--tavlo-signout";

bool has_argument(std::span<const std::string> args, std::string_view wanted) noexcept {
    return std::ranges::any_of(args, [wanted](const std::string& a) { return a == wanted; });
}

}  // namespace

SigninSwitch find_signin_switch(std::span<const std::string> args) noexcept {
    if (has_argument(args, state_switch)) return SigninSwitch::State;
    if (has_argument(args, signout_switch)) return SigninSwitch::SignOut;
    return SigninSwitch::None;
}

}  // namespace tavlo
