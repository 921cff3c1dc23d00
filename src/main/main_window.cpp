#include "src/main/main_window.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/text/ascii.hpp"
#include "platform/url/url.hpp"
#include "shared-signin/signin_context.hpp"
#include "src/command/own_page.hpp"
#include "src/downloads/download_slot.hpp"
#include "src/main/locale_env.hpp"
#include "src/main/startup_script.hpp"
#include "src/signin/signin_log.hpp"
#include "src/signin/signout_watcher.hpp"
#include "src/signin/startup_signin.hpp"

namespace tavlo {
namespace {

using platform::shell::PermissionRequest;

}  // namespace

bool begins_with_http(std::string_view address) noexcept {
    return platform::text::ascii_starts_with_lower(address, "http");
}

std::expected<platform::shell::WindowOptions, std::string> main_window_options(std::string_view window_address,
                                                                               std::string title,
                                                                               std::string init_script) {
    platform::shell::WindowOptions options;
    options.label = main_label;
    if (begins_with_http(window_address)) {
        auto parsed = platform::url::parse(window_address);
        if (!parsed) return std::unexpected("invalid start address: " + std::string(platform::url::error_text(parsed.error())));
        options.url = parsed->href();
    }  // otherwise none: the shell shows its placeholder page
    options.title = std::move(title);
    options.width = 1280;
    options.height = 800;
    options.min_size = std::pair{480.0, 360.0};
    options.maximized = true;
    options.visible = true;
    options.drag_drop_handler = false;  // files dropped reach the page as web drag and drop
    options.reload_after_crash = true;
    options.init_script = std::move(init_script);
    return options;
}

std::optional<std::string> permission_host(std::string_view start_address) {
    if (!begins_with_http(start_address)) return std::nullopt;
    const auto parsed = platform::url::parse(start_address);
    if (!parsed || !parsed->host()) return std::nullopt;
    return std::string(*parsed->host());
}

bool on_permission_request(const PermissionRequest& request, const std::optional<std::string>& host) {
    if (!request.page_url || !host) return false;
    const auto page = platform::url::parse(*request.page_url);
    if (!page || !page->host() || *page->host() != *host) return false;
    return request.kind == PermissionRequest::Kind::Geolocation || request.kind == PermissionRequest::Kind::UserMedia;
}

platform::shell::Result setup_main_window(platform::shell::App app, std::string title, std::string start_address) {
    // The update slot first; a slot already registered stays.
    app.manage<UpdateSlot>();
    app.manage<MorvikSlot>();

    std::string window_address;
    if (shared_signin::shared_signin_enabled()) {
        window_address = start_shared_signin(start_address);
    } else {
        signin_log("start: off");
        window_address = start_address;
    }

    auto options = main_window_options(window_address, std::move(title),
                                       main_window_script(start_address, boot_language(&std::getenv)));
    if (!options) {
        std::fprintf(stderr, "%s\n", options.error().c_str());
        std::_Exit(1);
    }
    auto window = app.build_window(std::move(*options));
    if (!window) return std::unexpected(std::move(window.error()));

    const platform::shell::Webview webview = window->webview();
    (void)webview.enable_media_settings();  // a web view that cannot take it works without
    if (begins_with_http(start_address)) {
        (void)webview.set_permission_handler(
            [host = permission_host(start_address)](const PermissionRequest& request) {
                return on_permission_request(request, host);
            });
    }
    if (shared_signin::shared_signin_enabled()) start_signout_watchers(*window, start_address);
    return {};
}

}  // namespace tavlo
