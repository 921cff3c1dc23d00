#include "src/main/shell_main.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "src/main/dispatcher.hpp"
#include "src/main/locale_env.hpp"
#include "src/main/main_window.hpp"
#include "src/main/start_address.hpp"
#include "src/signin/switches.hpp"

namespace tavlo {

void set_web_engine_defaults() {
    for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"})
        ::setenv(name, "1", /*overwrite=*/0);
}

void shell_main(int argc, char** argv, platform::shell::BuildOptions options) {
    platform::shell::ShellConfig config = config::make_app_config(config::embedded_assets());
    const std::vector<std::string> args(argv, argv + argc);
    handle_signin_switches(args);  // ends the process when a switch is given
    set_web_engine_defaults();
    std::string start_address = choose_start_address(args);
    std::string title = window_title_for_locale();

    platform::shell::AppBuilder builder(std::move(config), std::move(options));
    builder.command_handler(&dispatch_command_shim)
        .setup([title = std::move(title), start = std::move(start_address)](platform::shell::App app) mutable {
            return setup_main_window(std::move(app), std::move(title), std::move(start));
        });
    const std::string failure = std::move(builder).run();
    std::fprintf(stderr, "error while running tavlo desktop shell: %s\n", failure.c_str());
    std::exit(1);
}

}  // namespace tavlo
