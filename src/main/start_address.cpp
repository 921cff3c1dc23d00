#include "src/main/start_address.hpp"

#include "build_settings.hpp"
#include "platform/url/url.hpp"

namespace tavlo {

std::string choose_start_address(std::span<const std::string> args) {
    const std::string panel = build_settings::panel_address;
    if (args.size() < 2) return panel;
    const std::string& candidate = args[1];
    const auto given = platform::url::parse(candidate);
    const auto parsed_panel = platform::url::parse(panel);
    if (!given || !parsed_panel || given->scheme() != "https") return panel;
    const auto host = given->host(), panel_host = parsed_panel->host();
    if (!host || !panel_host || *host != *panel_host) return panel;
    // Accepted: kept as written, not in the parser's normalised form.
    return candidate;
}

}  // namespace tavlo
