#pragma once
// The command-line sign-in switches "--tavlo-signin-state" and "--tavlo-signout": answer
// with one line and end the process, before the window toolkit or anything else starts.
// Main thread; they work whether or not the shared sign-in is switched off.
#include <span>
#include <string>

#include "shared-signin/signin_context.hpp"
#include "src/signin/switch_match.hpp"

namespace tavlo {

struct SwitchAnswer {
    enum class Stream { Out, Err } stream;
    std::string line;  // without the line feed
    int status;
};

// Runs the state query (keyring read only) or the sign-out everywhere with the context.
// `which` is State or SignOut.
[[nodiscard]] SwitchAnswer answer_signin_switch(SigninSwitch which,
                                                const shared_signin::SigninContext& context);

// Returns only when neither switch is among `args` (all arguments, the program's name
// first); otherwise writes the answer, flushes and ends the process with its status.
void handle_signin_switches(std::span<const std::string> args);

}  // namespace tavlo
