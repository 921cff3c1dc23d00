#include "src/signin/switches.hpp"

#include <cstdio>
#include <cstdlib>

#include "shared-signin/signin_dir.hpp"
#include "shared-signin/sign_out.hpp"
#include "src/signin/signin_blocking.hpp"

namespace tavlo {

namespace {

namespace ss = shared_signin;

SwitchAnswer state_answer(const ss::SigninContext& context) {
    // A keyring failure reads as signed out, the same as no record.
    return {SwitchAnswer::Stream::Out,
            std::string("shared sign-in: ") + (shared_record_present(context) ? "signed in" : "signed out"),
            0};
}

SwitchAnswer signout_answer(const ss::SigninContext& context) {
    const auto removed = ss::sign_out_everywhere(context);
    if (!removed)
        return {SwitchAnswer::Stream::Err,
                "shared sign-in: sign-out failed (" + removed.error().word() + ")", 2};
    return {SwitchAnswer::Stream::Out,
            std::string("shared sign-in: signed out (") + (*removed ? "record removed" : "no record") + ")",
            0};
}

}  // namespace

SwitchAnswer answer_signin_switch(SigninSwitch which, const ss::SigninContext& context) {
    return which == SigninSwitch::State ? state_answer(context) : signout_answer(context);
}

void handle_signin_switches(std::span<const std::string> args) {
    const SigninSwitch which = find_signin_switch(args);
    if (which == SigninSwitch::None) return;
    int status = 0;
    {
        const ss::SigninContext context = ss::make_signin_context(ss::signin_dir());
        const SwitchAnswer answer = answer_signin_switch(which, context);
        std::FILE* stream = answer.stream == SwitchAnswer::Stream::Out ? stdout : stderr;
        std::fwrite(answer.line.data(), 1, answer.line.size(), stream);
        std::fputc('\n', stream);
        status = answer.status;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // At once: no static destructors run while the keyring client's threads may still live.
    std::_Exit(status);
}

}  // namespace tavlo
