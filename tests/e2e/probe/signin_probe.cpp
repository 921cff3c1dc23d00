// The sign-in commands' blocking halves in a process of their own, as another of the
// platform's programs runs them beside the program: one answer on standard output.
//   e2e_signin_probe mint ACCESS   "true" or the status word
//   e2e_signin_probe forget        "true", "false" or the status word
#include <cstdio>
#include <string>
#include <string_view>

#include "shared-signin/signin_dir.hpp"
#include "src/signin/signin_blocking.hpp"

int main(int argc, char** argv) {
    const std::string_view verb = argc > 1 ? argv[1] : "";
    tavlo::SigninResult result;
    if (verb == "mint" && argc == 3) {
        result = tavlo::signin_mint_blocking(shared_signin::signin_dir(), argv[2]);
    } else if (verb == "forget" && argc == 2) {
        result = tavlo::signin_forget_blocking(shared_signin::signin_dir());
    } else {
        std::fputs("usage: e2e_signin_probe mint ACCESS | forget\n", stderr);
        return 2;
    }
    const std::string answer = result ? (*result ? "true" : "false") : result.error();
    std::printf("%s\n", answer.c_str());
    std::fflush(stdout);
    // At once, as the program's switches end: the keyring client's threads may still run.
    std::_Exit(0);
}
