// The shell's side of the bench: the page calls through the page API and the channel.
#include <cstdio>
#include <cstdlib>

#include <brotli/encode.h>
#include <nlohmann/json.hpp>

#include "bench_page.hpp"
#include "bench_sides.hpp"
#include "platform/shell/app_builder.hpp"
#include "platform/shell/args.hpp"

namespace channel_bench {

namespace {

double g_start_ms = 0;
int g_out = -1;
std::vector<std::uint8_t> g_page;

bool handle(platform::shell::Request request) {
    if (request.name == "ping") {
        request.reply.resolve_null();
    } else if (request.name == "big") {
        platform::shell::ArgReader args(request.name, request.body);
        auto text = args.required_text("text");
        if (!text) {
            request.reply.reject(text.error());
        } else {
            request.reply.resolve_json(std::to_string(text->size()));
        }
    } else if (request.name == "bytes") {
        if (!request.body.is_bytes()) {
            request.reply.reject("expected bytes");
        } else {
            request.reply.resolve_json(std::to_string(request.body.data().size()));
        }
    } else if (request.name == "done") {
        report(g_out, g_start_ms, nlohmann::json::parse(request.body.data()));
        request.reply.resolve_null();
        request.app.exit(0);
    } else {
        return false;
    }
    return true;
}

}  // namespace

void run_shell_side(int out, double start_ms) {
    g_out = out;
    g_start_ms = start_ms;
    const std::string page = with_counts(bench_page("const invoke = window.__TAVLO_SHELL__.core.invoke;\n"));
    g_page.resize(BrotliEncoderMaxCompressedSize(page.size()));
    std::size_t size = g_page.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, page.size(),
                          reinterpret_cast<const std::uint8_t*>(page.data()), &size, g_page.data());
    g_page.resize(size);

    platform::shell::ShellConfig config;
    config.identifier = "org.example.channelbench";
    config.assets.pages.emplace("/index.html", g_page);
    platform::shell::AccessGrant local;
    local.local = true;
    local.window_patterns = {"main"};
    for (const char* name : {"ping", "big", "bytes", "done"}) config.access.allow_list.allowed[name] = {local};
    config.access.allow_list.has_app_manifest = true;

    platform::shell::AppBuilder builder(std::move(config), {.extension_dir = TAVLO_EXTENSION_DIR});
    builder.command_handler(handle);
    builder.setup([](platform::shell::App app) -> platform::shell::Result {
        platform::shell::WindowOptions options;
        options.label = "main";
        auto window = app.build_window(std::move(options));
        if (!window) return std::unexpected(window.error());
        return {};
    });
    const std::string failure = std::move(builder).run();
    std::fprintf(stderr, "shell: %s\n", failure.c_str());
    std::_Exit(2);
}

}  // namespace channel_bench
