#pragma once
// Starting a thread where failing to start one is fatal: the message "failed to spawn
// thread" goes to standard error and the process ends at once, unwinding nothing.
#include <system_error>
#include <thread>
#include <utility>

namespace platform::os {

[[noreturn]] void fatal_thread_failure() noexcept;

template <class F>
[[nodiscard]] std::thread start_thread(F&& body) {
    try {
        return std::thread(std::forward<F>(body));
    } catch (const std::system_error&) {
        fatal_thread_failure();
    }
}

}  // namespace platform::os
