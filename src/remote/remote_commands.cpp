#include "src/remote/remote_commands.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "build_settings.hpp"
#include "platform/os/child_process.hpp"
#include "platform/text/utf8_repair.hpp"
#include "platform/text/white_space.hpp"

namespace tavlo {
namespace {

namespace fs = std::filesystem;
namespace os = platform::os;

constexpr std::string_view gate_path = "/app/remote-desktop";
constexpr std::string_view engine_name = "tavloremotedesktop";
constexpr std::string_view service_name = "tavlo-remote-desktop.service";
constexpr std::size_t shortest_password = 8;   // Unicode scalar values
constexpr std::size_t longest_password = 128;  // bytes

CommandResult refuse(std::string_view text) { return std::unexpected(std::string(text)); }

// Waits for a child that inherits the shell's streams; only a failure to run it counts.
CommandResult run_inheriting(std::string program, std::vector<std::string> args) {
    auto status = os::run({.program = std::move(program), .args = std::move(args)});
    if (!status) return std::unexpected(std::move(status.error()));
    return json_null();
}

}  // namespace

bool remote_desktop_gate(std::string_view panel_address) noexcept {
    return panel_address.find(gate_path) != std::string_view::npos;
}

bool remote_desktop_gate() noexcept { return remote_desktop_gate(build_settings::panel_address); }

std::vector<fs::path> engine_locations() {
    std::vector<fs::path> locations;
    if (auto own = os::own_executable_path(); own && fs::path(*own).has_parent_path())
        locations.push_back(fs::path(*own).parent_path() / "engine" / engine_name);
    locations.emplace_back(fs::path("/opt/tavlo-remote-desktop") / engine_name);
    locations.emplace_back(fs::path("/usr/bin") / engine_name);
    return locations;
}

std::optional<fs::path> find_engine(std::span<const fs::path> locations) {
    for (const fs::path& location : locations) {
        std::error_code ec;
        if (fs::is_regular_file(location, ec)) return location;
    }
    return std::nullopt;
}

std::optional<fs::path> find_engine() { return find_engine(engine_locations()); }

std::string engine_not_installed() { return std::string(engine_not_installed_text); }

std::expected<std::string, std::string> run_engine(const fs::path& engine, std::string_view argument) {
    os::SpawnOptions options{.program = engine.string(), .args = {std::string(argument)}};
    options.env_set.emplace_back("APPDIR", engine.parent_path().string());
    options.stdin_stream = os::Stream::Null;
    options.stderr_stream = os::Stream::Null;  // not read: dropped
    auto captured = os::run_capture(options);
    if (!captured) return std::unexpected(std::move(captured.error()));
    return std::string(platform::text::trim_white_space(platform::text::replace_invalid_utf8(captured->out)));
}

std::string engine_info_from_output(std::string_view output) {
    std::string_view object_line = "{}";
    for (std::size_t start = 0; start <= output.size();) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(start, end - start);
        if (line.ends_with('\r') && end < output.size()) line.remove_suffix(1);
        line = platform::text::trim_white_space(line);
        if (line.starts_with('{')) {
            object_line = line;
            break;
        }
        start = end + 1;
    }
    nlohmann::json info = nlohmann::json::parse(object_line, nullptr, false);
    if (!info.is_object()) info = nlohmann::json::object();
    info["installed"] = true;
    const auto service = info.find("service");
    if (service == info.end() || !(service->is_boolean() && service->get<bool>())) info["id"] = nullptr;
    return info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool acceptable_password(std::string_view password) noexcept {
    if (password.size() > longest_password) return false;
    if (password.find_first_of("\"'") != std::string_view::npos) return false;
    std::size_t scalars = 0;
    for (unsigned char c : password)
        if ((c & 0xC0U) != 0x80U) ++scalars;
    return scalars >= shortest_password;
}

CommandResult engine_info(std::span<const fs::path> locations) {
    const auto engine = find_engine(locations);
    if (!engine) return std::string(R"({"installed":false})");
    auto output = run_engine(*engine, "--tavlo-info");
    if (!output) return std::unexpected(std::move(output.error()));
    return engine_info_from_output(*output);
}

CommandResult start_engine_service() {
    return run_inheriting("systemctl", {"--user", "start", std::string(service_name)});
}

CommandResult make_new_engine_password(std::span<const fs::path> locations) {
    const auto engine = find_engine(locations);
    if (!engine) return std::unexpected(engine_not_installed());
    auto output = run_engine(*engine, "--tavlo-new-password");
    if (!output) return std::unexpected(std::move(output.error()));
    return json_null();  // the engine's output stays with the shell
}

CommandResult set_engine_password(std::span<const fs::path> locations, const std::string& password) {
    if (!acceptable_password(password)) return refuse(bad_password);
    const auto engine = find_engine(locations);
    if (!engine) return std::unexpected(engine_not_installed());
    return run_inheriting("pkexec", {engine->string(), "--password", password});
}

CommandResult tavlo_rd_info() {
    if (!remote_desktop_gate()) return refuse(not_the_remote_desktop_app);
    return engine_info(engine_locations());
}

CommandResult tavlo_rd_start() {
    if (!remote_desktop_gate()) return refuse(not_the_remote_desktop_app);
    return start_engine_service();
}

CommandResult tavlo_rd_new_password() {
    if (!remote_desktop_gate()) return refuse(not_the_remote_desktop_app);
    return make_new_engine_password(engine_locations());
}

CommandResult tavlo_rd_set_password(const std::string& password) {
    if (!remote_desktop_gate()) return refuse(not_the_remote_desktop_app);
    return set_engine_password(engine_locations(), password);
}

}  // namespace tavlo
