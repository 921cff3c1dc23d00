#pragma once
// Builds the window shell from the configuration record, the program's one command handler
// and its set-up step, then runs the GTK main loop on the calling (main) thread.
#include <expected>
#include <functional>
#include <string>

#include "platform/shell/config.hpp"
#include "platform/shell/handles.hpp"
#include "platform/shell/request.hpp"

namespace platform::shell {

// Runs once on the main thread when the main loop starts, before any window exists.
// A failure is fatal: "Failed to setup app: " + text, process ends.
using SetupStep = std::move_only_function<Result(App)>;

struct BuildOptions {
    // Folder holding the web process extension (libshell-extension.so).
    std::string extension_dir;
};

class AppBuilder {
public:
    AppBuilder(ShellConfig config, BuildOptions options);
    AppBuilder& command_handler(CommandHandler handler);
    AppBuilder& setup(SetupStep step);
    // Builds and runs; returns only on a build failure (its text). When the loop ends the
    // process exits with the status that App::exit asked for (0 when the last window closed).
    [[nodiscard]] std::string run() &&;

private:
    ShellConfig config_;
    BuildOptions options_;
    CommandHandler handler_ = nullptr;
    SetupStep setup_;
};

// Hands a closure to the main thread (g_main_context_invoke_full on the default context).
void post_to_main(std::move_only_function<void()> closure);
[[nodiscard]] bool on_main_thread() noexcept;

}  // namespace platform::shell
