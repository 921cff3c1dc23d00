#include "src/command/own_page.hpp"

#include "platform/url/url.hpp"
#include "src/command/panel_host.hpp"

namespace tavlo {
namespace {

constexpr std::string_view gate_refusal = "gate: not the application's own page";
constexpr std::string_view ready_refusal = "ready: not the application's own page";

CommandResult show_if_own_page(const Caller& caller) {
    if (!is_own_page(caller)) return std::unexpected(std::string(gate_refusal));
    if (auto shown = caller.webview.window().show(); !shown) return std::unexpected(std::move(shown.error()));
    return json_null();
}

}  // namespace

bool is_own_page_address(std::string_view label, std::string_view address) {
    const auto page = platform::url::parse(address);
    return page && is_https_on_panel_host(*page) && label == main_label;
}

bool is_own_page(const Caller& caller) {
    const auto address = caller.webview.url();
    // A frame inside the own page is judged by its own address too: the access check admits
    // frames of every platform host, and only the application host's pages are our own.
    return address && is_own_page_address(caller.webview.label(), *address) &&
           is_own_page_address(caller.webview.label(), caller.frame_address);
}

CommandResult tavlo_gate_open(const Caller& caller) { return show_if_own_page(caller); }

CommandResult tavlo_gate_show(const Caller& caller) { return show_if_own_page(caller); }

CommandResult tavlo_app_ready(const Caller& caller) {
    if (!is_own_page(caller)) return std::unexpected(std::string(ready_refusal));
    return json_null();
}

}  // namespace tavlo
