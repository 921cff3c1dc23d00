#include "src/main/start_address.hpp"

#include "build_settings.hpp"
#include "platform/url/url.hpp"
#include "src/command/panel_host.hpp"

namespace tavlo {

std::string choose_start_address(std::span<const std::string> args) {
    const std::string panel = build_settings::panel_address;
    if (args.size() < 2) return panel;
    const std::string& candidate = args[1];
    const auto given = platform::url::parse(candidate);
    if (!given || !is_https_on_panel_host(*given)) return panel;
    // Accepted: kept as written, not in the parser's normalised form.
    return candidate;
}

}  // namespace tavlo
