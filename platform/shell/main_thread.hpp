#pragma once
// The one way to the main thread, and the wait for an answer from it.
#include <future>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/shell/app_builder.hpp"

namespace platform::shell::detail {

// Marks the calling thread as the main thread (the one that runs the GTK loop).
void set_main_thread() noexcept;

// Runs `work` on the main thread and gives its answer: directly when called there, else
// handed over and waited for. `work` returns a std::expected with a text error; when the
// main loop drops the work unrun, the answer is that error.
template <class Work>
auto run_on_main(Work work) -> std::invoke_result_t<Work&> {
    using Answer = std::invoke_result_t<Work&>;
    if (on_main_thread()) return work();
    std::promise<Answer> promise;
    auto answer = promise.get_future();
    post_to_main([work = std::move(work), promise = std::move(promise)]() mutable {
        promise.set_value(work());
    });
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return std::unexpected(std::string("the main loop has ended"));
    }
}

}  // namespace platform::shell::detail
