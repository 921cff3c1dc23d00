// Runs the program's switch hook with its own arguments, as the start-up does. With
// PROBE_STDERR set, standard error goes to that file. Exits 99 when the hook returns.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "src/signin/switches.hpp"

int main(int argc, char** argv) {
    if (const char* err = std::getenv("PROBE_STDERR")) {
        const int fd = ::open(err, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) return 98;
        ::close(fd);
    }
    const std::vector<std::string> args(argv, argv + argc);
    tavlo::handle_signin_switches(args);
    return 99;
}
