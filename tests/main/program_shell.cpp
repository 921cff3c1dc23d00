#include "shell_harness.hpp"

#include <brotli/encode.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/app_config.hpp"

namespace main_test {

void run_shell(const char* page_html, platform::shell::CommandHandler handler, platform::shell::SetupStep setup) {
    // Lives for the process: the table's span points into it.
    static std::vector<std::uint8_t> stored;
    const std::string text = page_html;
    stored.resize(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = stored.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, stored.data());
    stored.resize(size);

    platform::shell::AssetTable assets;
    assets.pages.emplace("/index.html", std::span<const std::uint8_t>(stored));
    platform::shell::ShellConfig config = tavlo::config::make_app_config(std::move(assets));
    config.access.allow_list.allowed["finish"] = config.access.allow_list.allowed.at("tavlo_app_ready");

    platform::shell::AppBuilder builder(std::move(config), {.extension_dir = TAVLO_EXTENSION_DIR});
    builder.command_handler(handler);
    builder.setup(std::move(setup));
    const std::string failure = std::move(builder).run();
    std::fprintf(stderr, "build failed: %s\n", failure.c_str());
    std::exit(2);
}

}  // namespace main_test
