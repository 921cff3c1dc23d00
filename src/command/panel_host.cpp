#include "src/command/panel_host.hpp"

#include "build_settings.hpp"

namespace tavlo {

const std::optional<platform::url::Url>& panel_url() {
    static const std::optional<platform::url::Url> panel = []() -> std::optional<platform::url::Url> {
        auto parsed = platform::url::parse(build_settings::panel_address);
        if (!parsed) return std::nullopt;
        return std::move(*parsed);
    }();
    return panel;
}

bool is_https_on_panel_host(const platform::url::Url& address) {
    const auto& panel = panel_url();
    if (!panel || address.scheme() != "https") return false;
    const auto host = address.host(), panel_host = panel->host();
    return host && panel_host && *host == *panel_host;
}

}  // namespace tavlo
