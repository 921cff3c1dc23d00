// post_to_main over the default main context; the closure is owned by the source.
#include "platform/shell/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace platform::shell {
namespace {

std::atomic<std::thread::id> g_main_thread{};

using Closure = std::move_only_function<void()>;

gboolean run_closure(gpointer data) {
    (*static_cast<Closure*>(data))();
    return G_SOURCE_REMOVE;
}

void free_closure(gpointer data) { delete static_cast<Closure*>(data); }

}  // namespace

void detail::set_main_thread() noexcept { g_main_thread.store(std::this_thread::get_id()); }

bool on_main_thread() noexcept { return g_main_thread.load() == std::this_thread::get_id(); }

void post_to_main(std::move_only_function<void()> closure) {
    // The main thread holds the default context from start to end (the app builder
    // acquires it), so from another thread this always queues, never runs in place.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_closure, new Closure(std::move(closure)),
                               free_closure);
}

}  // namespace platform::shell
