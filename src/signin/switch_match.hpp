#pragma once
// Which command-line sign-in switch the arguments give. Needs nothing but the standard
// library, so that the program's front can ask before it loads anything.
#include <span>
#include <string>

namespace tavlo {

enum class SigninSwitch { None, State, SignOut };

// Whole-argument, byte-for-byte matches anywhere, the program's name included; the state
// query wins when both are given.
[[nodiscard]] SigninSwitch find_signin_switch(std::span<const std::string> args) noexcept;

}  // namespace tavlo
