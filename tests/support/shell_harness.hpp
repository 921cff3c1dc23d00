#pragma once
// The window shell for tests: runs a configuration behind the real shell with this build's
// web process extension, and a scenario form of it (small own-scheme pages, a command table
// the pages call, and the page harness that reports outcomes back). Each test runs the shell
// in a process of its own (the shell ends its process when its loop ends).
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/app_builder.hpp"
#include "platform/shell/config.hpp"

namespace shell_test {

using platform::shell::App;
using platform::shell::Request;

// Commands the test pages may call, by name; the handler answers false for the others.
using Command = std::function<void(Request&)>;

struct Scenario {
    std::map<std::string, std::string> pages;  // path -> HTML
    std::map<std::string, Command> commands;
    std::vector<std::string> granted;          // command keys admitted from local pages of "main"
    std::function<platform::shell::Result(App)> setup;
    // Checks the page's report (the "finish" command's arguments); false fails the test.
    std::function<bool(const nlohmann::json&)> check_report;
    bool global_page_api = true;
    platform::shell::SecurityConfig security;
};

// Runs the shell with this build's web process extension; a shell that cannot start prints
// why and exits 2.
[[noreturn]] void run_shell(platform::shell::ShellConfig config, platform::shell::CommandHandler handler,
                            platform::shell::SetupStep setup);

// Builds the shell for the scenario and runs it; exits 0 when the report passes.
[[noreturn]] void run(Scenario scenario);

// The page harness: `check(name, promise)` records the outcome as {ok: value} or
// {err: text}; `finish()` sends every outcome to the "finish" command.
extern const char* const kHarness;

// A page with the harness and the given script.
[[nodiscard]] std::string page(const std::string& script, const std::string& body = "");

// Pages are stored Brotli-compressed in the asset table.
[[nodiscard]] std::vector<std::uint8_t> brotli_compress(const std::string& text);
// The page's compressed bytes, kept for the life of the process (the asset table points into them).
[[nodiscard]] std::span<const std::uint8_t> stored_page(const std::string& html);

// Prints a failure with both sides and answers false when they differ.
bool expect_equal(const std::string& what, const nlohmann::json& actual, const nlohmann::json& wanted);

}  // namespace shell_test
