// The window commands. `tavlo_window_ctl` and `tavlo_open_window` run in runtime tasks and
// reach windows only through the shell's handles, which carry each operation to the main
// thread; `tavlo_open_app_window` runs on the main thread.
#include "src/main/window_commands.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "build_settings.hpp"
#include "platform/os/child_process.hpp"
#include "src/command/panel_host.hpp"
#include "src/main/startup_script.hpp"

namespace tavlo {

namespace {

namespace shell = platform::shell;
namespace url = platform::url;

constexpr std::string_view default_label = "tavlo-game";
constexpr std::size_t longest_label = 48;
constexpr std::string_view default_title = "تاولو";

struct SizeLimits {
    double default_width, default_height;
    double min_width, min_height;
    double max_width, max_height;
};
constexpr SizeLimits window_ctl_limits{1280, 800, 320, 240, 7680, 4320};
constexpr SizeLimits open_window_limits{1280, 800, 480, 360, 7680, 4320};

InnerSize limited_size(const SizeLimits& l, std::optional<double> width, std::optional<double> height) noexcept {
    const auto limit = [](double v, double lo, double hi) { return std::min(std::max(v, lo), hi); };
    return {limit(width.value_or(l.default_width), l.min_width, l.max_width),
            limit(height.value_or(l.default_height), l.min_height, l.max_height)};
}

enum class AddressRefusal { NoPanelAddress, BadAddress, ForeignHost };

struct RefusalTexts {
    AddressRefusal refusal;
    std::string_view open_window;
    std::string_view open_app_window;
};
constexpr std::array refusal_texts{
    RefusalTexts{AddressRefusal::NoPanelAddress, "tavlo_open_window: no panel address",
                 "tavlo_open_app_window: no panel address"},
    RefusalTexts{AddressRefusal::BadAddress, "tavlo_open_window: bad address", "bad address"},
    RefusalTexts{AddressRefusal::ForeignHost, "tavlo_open_window: foreign host refused", "foreign host refused"},
};

std::string refusal_text(OpenCommand command, AddressRefusal refusal) {
    for (const auto& row : refusal_texts)
        if (row.refusal == refusal)
            return std::string(command == OpenCommand::Window ? row.open_window : row.open_app_window);
    return {};
}

// One operation word of `tavlo_window_ctl`: its steps, and the failure the page gets.
struct WindowOp {
    std::string_view word;
    shell::Result (*run)(const shell::Window&, InnerSize);
};

shell::Result op_size(const shell::Window& w, InnerSize size) {
    // Only the size change is reported; a failed one skips the centring.
    (void)w.set_fullscreen(false);
    (void)w.unmaximize();
    if (auto r = w.set_inner_size(size.width, size.height); !r) return r;
    // Centred on the size asked for: until the window manager answers, the window still has
    // its old (maximised, full-screen) size.
    (void)w.center_for(size.width, size.height);
    return {};
}

shell::Result op_front(const shell::Window& w, InnerSize) {
    (void)w.show();
    return w.set_focus();
}

constexpr std::array window_ops{
    WindowOp{"size", op_size},
    WindowOp{"close", [](const shell::Window& w, InnerSize) { return w.close(); }},
    WindowOp{"front", op_front},
    WindowOp{"framed", [](const shell::Window& w, InnerSize) { return w.set_decorations(true); }},
    WindowOp{"frameless", [](const shell::Window& w, InnerSize) { return w.set_decorations(false); }},
    WindowOp{"maximize", [](const shell::Window& w, InnerSize) { return w.maximize(); }},
    WindowOp{"fullscreen", [](const shell::Window& w, InnerSize) { return w.set_fullscreen(true); }},
};

const WindowOp* find_window_op(std::string_view op) noexcept {
    for (const auto& row : window_ops)
        if (row.word == op) return &row;
    return nullptr;
}

bool is_label_char(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

CommandResult answer(shell::Result r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return json_null();
}

}  // namespace

InnerSize window_ctl_size(std::optional<double> width, std::optional<double> height) noexcept {
    return limited_size(window_ctl_limits, width, height);
}

InnerSize open_window_size(std::optional<double> width, std::optional<double> height) noexcept {
    return limited_size(open_window_limits, width, height);
}

bool is_window_op(std::string_view op) noexcept { return find_window_op(op) != nullptr; }

std::string open_window_label(const std::optional<std::string>& label) {
    std::string kept;
    // Bytes of non-ASCII characters are never label characters, so filtering bytes drops
    // them whole.
    for (char c : label.value_or(std::string(default_label))) {
        if (kept.size() == longest_label) break;
        if (is_label_char(c)) kept.push_back(c);
    }
    return kept.empty() ? std::string(default_label) : kept;
}

std::string default_window_title(const std::optional<std::string>& title) {
    return title.value_or(std::string(default_title));
}

std::expected<url::Url, std::string> check_open_address(OpenCommand command, std::string_view address) {
    if (!panel_url()) return std::unexpected(refusal_text(command, AddressRefusal::NoPanelAddress));
    auto parsed = url::parse(address);
    if (!parsed) return std::unexpected(refusal_text(command, AddressRefusal::BadAddress));
    if (!is_https_on_panel_host(*parsed)) return std::unexpected(refusal_text(command, AddressRefusal::ForeignHost));
    return std::move(*parsed);
}

CommandResult tavlo_window_ctl(const shell::Window& window, std::string_view op, std::optional<double> width,
                               std::optional<double> height) {
    const WindowOp* row = find_window_op(op);
    if (!row) return std::unexpected(std::string("tavlo_window_ctl: unknown op"));
    return answer(row->run(window, window_ctl_size(width, height)));
}

CommandResult tavlo_open_window(const shell::App& app, std::string_view address, std::optional<double> width,
                                std::optional<double> height, const std::optional<std::string>& label,
                                const std::optional<std::string>& title) {
    auto parsed = check_open_address(OpenCommand::Window, address);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    std::string window_label = open_window_label(label);

    // An existing window of that label is only brought forward; nothing of this call applies.
    if (auto existing = app.get_window(window_label)) {
        (void)existing->show();
        (void)existing->set_focus();
        return json_null();
    }
    const InnerSize size = open_window_size(width, height);
    // Everything not set here is the shell's default: not maximised, no smallest size, the
    // shell's own drag-and-drop handling, visible, resizable, decorated, placed by the desktop.
    shell::WindowOptions options;
    options.label = std::move(window_label);
    options.url = parsed->href();
    options.title = default_window_title(title);
    options.width = size.width;
    options.height = size.height;
    options.focused = true;
    options.init_script = further_window_script();
    auto built = app.build_window(std::move(options));
    if (!built) return std::unexpected(std::move(built.error()));
    (void)built->set_focus();
    return json_null();
}

CommandResult tavlo_open_app_window(std::string_view address) {
    auto parsed = check_open_address(OpenCommand::AppWindow, address);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    auto program = platform::os::own_executable_path();
    if (!program) return std::unexpected(std::move(program.error()));
    // The new instance outlives this one if need be; the child module reaps it when it ends.
    platform::os::SpawnOptions options;
    options.program = std::move(*program);
    options.args = {parsed->href()};
    auto started = platform::os::spawn_detached(options);
    if (!started) return std::unexpected(std::move(started.error()));
    return json_null();
}

}  // namespace tavlo
