#include "config/app_config.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "build_settings.hpp"
#include "config/access_manifest.hpp"
#include "config/window_icon.hpp"

// The placeholder page, Brotli-compressed by the build (generated source).
namespace tavlo::config::generated {
extern const unsigned char index_html_br[];
extern const std::size_t index_html_br_size;
}  // namespace tavlo::config::generated

namespace tavlo::config {
namespace {

using platform::shell::SemanticVersion;

constexpr std::string_view identifier = "io.tavlo.desktop.timezone";
constexpr std::string_view product_name = "Tavlo-timezone";
constexpr std::string_view authors = "Tavlo";
constexpr std::string_view description = "Tavlo desktop standalone \u2014 timezone";
constexpr std::string_view internal_name = "tavlo_timezone";
constexpr std::string_view frontend_folder = "../dist-stub";
constexpr std::string_view bundle_icons[] = {"32x32.png", "128x128.png", "128x128@2x.png", "icon.png",
                                             "icon.ico"};

// A built-in value that does not hold is a fault of the build: stop at once.
[[noreturn]] void fatal(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::_Exit(1);
}

std::expected<std::uint64_t, std::string> version_number(std::string_view part) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() ||
        (part.size() > 1 && part.front() == '0'))
        return std::unexpected("invalid version number \"" + std::string(part) + "\"");
    return value;
}

platform::shell::AccessConfig access_config() {
    platform::shell::AccessConfig access{access_manifest(), {}};
    auto resolved = platform::shell::resolve_allow_list(access.manifest, shell_capability());
    if (!resolved) fatal("access manifest: " + resolved.error());
    access.allow_list = std::move(*resolved);
    return access;
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
    }
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(text.substr(dash + 1));
        text = text.substr(0, dash);
    }
    std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos))
            return std::unexpected("invalid version \"" + std::string(text) + "\"");
        auto number = version_number(text.substr(0, dot));
        if (!number) return std::unexpected(number.error());
        *fields[i] = *number;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return version;
}

platform::shell::AssetTable embedded_assets() {
    platform::shell::AssetTable table;
    table.pages.emplace("/index.html", std::span<const std::uint8_t>(generated::index_html_br, generated::index_html_br_size));
    return table;
}

platform::shell::ShellConfig make_app_config(platform::shell::AssetTable assets) {
    auto version = parse_semantic_version(build_settings::version);
    if (!version) fatal("version: " + version.error());

    platform::shell::ShellConfig config;
    config.identifier = identifier;
    config.product_name = product_name;
    config.version = build_settings::version;
    config.package = {std::string(product_name), std::move(*version), std::string(authors),
                      std::string(description), std::string(internal_name)};
    config.frontend_folder = frontend_folder;
    config.assets = std::move(assets);
    config.window_icon = icon_rgba(window_icon_size);
    config.window_icon_width = config.window_icon_height = window_icon_size;
    config.bundle_icons.assign(std::begin(bundle_icons), std::end(bundle_icons));
    config.global_page_api = true;
    config.gtk_application_id = false;
    config.access = access_config();
    return config;
}

}  // namespace tavlo::config
