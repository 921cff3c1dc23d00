#include "tests/main/program_shell.hpp"

#include "config/app_config.hpp"
#include "tests/support/shell_harness.hpp"

namespace main_test {

void run_shell(const char* page_html, platform::shell::CommandHandler handler, platform::shell::SetupStep setup) {
    platform::shell::AssetTable assets;
    assets.pages.emplace("/index.html", shell_test::stored_page(page_html));
    platform::shell::ShellConfig config = tavlo::config::make_app_config(std::move(assets));
    config.access.allow_list.allowed["finish"] = config.access.allow_list.allowed.at("tavlo_app_ready");
    shell_test::run_shell(std::move(config), handler, std::move(setup));
}

}  // namespace main_test
