#pragma once
// The window a plugin command is about: the one named by the optional "label" argument,
// else the calling one.
#include <expected>
#include <string>
#include <string_view>

#include "platform/shell/args.hpp"
#include "platform/shell/request.hpp"

namespace platform::shell {

// `noun` names the thing in the refusal: "window `x` not found".
[[nodiscard]] inline std::expected<Window, std::string> target_window(const Request& request,
                                                                      std::string_view noun = "window") {
    ArgReader args(request.name, request.body);
    auto label = args.optional_text("label");
    if (!label) return std::unexpected(label.error());
    if (!*label) return request.webview.window();
    if (auto window = request.app.get_window(**label)) return *window;
    return std::unexpected(std::string(noun) + " `" + **label + "` not found");
}

}  // namespace platform::shell
