/*
 * Writes one fixed line to standard error, then aborts with SIGABRT.
 */
#include "platform/os/thread_start.hpp"

#include <cstdio>
#include <cstdlib>

namespace platform::os {

void fatal_thread_failure() noexcept {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
}

}  // namespace platform::os
