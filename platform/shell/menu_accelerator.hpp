#pragma once
// Keyboard shortcuts of menu items, written as a page author writes them: modifiers and one
// key joined by "+", such as "Ctrl+S", "CmdOrCtrl+Shift+N", "Alt+F4" or "Ctrl+PageDown".
#include <gdk/gdk.h>

#include <expected>
#include <string>
#include <string_view>

namespace platform::shell {

struct Accelerator {
    guint key = 0;  // a GDK key value
    GdkModifierType modifiers = GdkModifierType{};
    friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Modifiers, any case: Ctrl/Control, CmdOrCtrl/CommandOrControl (both the Control key
// here), Shift, Alt/Option, Super/Meta/Cmd/Command. The key: one character, a name such
// as Enter, Esc, Space, Tab, Backspace, Delete, Insert, Home, End, PageUp, PageDown, Up,
// Down, Left, Right, Plus, Minus, F1 to F24 (any case), or a GDK key name.
[[nodiscard]] std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

}  // namespace platform::shell
