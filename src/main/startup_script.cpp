#include "src/main/startup_script.hpp"

#include "build_settings.hpp"
#include "platform/text/quoted_literal.hpp"

// The page script, embedded by the build from scripts/startup.js (generated source).
namespace tavlo::generated {
extern const unsigned char startup_js[];
extern const std::size_t startup_js_size;
}  // namespace tavlo::generated

namespace tavlo {
namespace {

void append_global(std::string& out, std::string_view global, std::string_view value) {
    out.append("window.").append(global).append("=");
    out.append(platform::text::quoted_literal(value));
    out.append(";\n");
}

}  // namespace

std::string_view page_script() noexcept {
    return {reinterpret_cast<const char*>(generated::startup_js), generated::startup_js_size};
}

std::string main_window_script(std::string_view start_address, std::string_view boot_language) {
    std::string script;
    script.reserve(page_script().size() + start_address.size() + 64);
    append_global(script, "__TV_PANEL_URL", start_address);
    append_global(script, "__TV_BOOT_LANG", boot_language);
    script.append(page_script());
    return script;
}

std::string further_window_script() {
    std::string script;
    script.reserve(page_script().size() + sizeof build_settings::panel_address + 32);
    append_global(script, "__TV_PANEL_URL", build_settings::panel_address);
    script.append(page_script());
    return script;
}

}  // namespace tavlo
