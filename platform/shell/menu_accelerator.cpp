/*
 * Turns the text of a menu shortcut into a GDK key value and a modifier mask. parse_accelerator
 * cuts the text at each "+", reads every part before the last as a modifier and gives the last one
 * to key_of. Both word tables are searched through meaning, and gtk_accelerator_valid has the
 * final say on the combination. Failures come back as text that quotes the whole shortcut.
 */
#include "platform/shell/menu_accelerator.hpp"

#include <gtk/gtk.h>

#include <optional>
#include <span>

#include "platform/text/ascii.hpp"
#include "platform/text/quoted_literal.hpp"

namespace platform::shell {

namespace {

// Words of a shortcut, matched in any case, and what they stand for.
struct Word {
    // Must be written in lower case, since meaning compares it with the lowered input.
    std::string_view word;
    guint value;
};

constexpr Word kModifiers[] = {
    {"ctrl", GDK_CONTROL_MASK},  {"control", GDK_CONTROL_MASK}, {"cmdorctrl", GDK_CONTROL_MASK},
    {"commandorcontrol", GDK_CONTROL_MASK}, {"shift", GDK_SHIFT_MASK}, {"alt", GDK_MOD1_MASK},
    {"option", GDK_MOD1_MASK},   {"super", GDK_SUPER_MASK},    {"meta", GDK_SUPER_MASK},
    {"cmd", GDK_SUPER_MASK},     {"command", GDK_SUPER_MASK},
};

// Names page authors write for keys whose GDK names differ.
constexpr Word kKeys[] = {
    {"enter", GDK_KEY_Return},     {"return", GDK_KEY_Return},   {"esc", GDK_KEY_Escape},
    {"escape", GDK_KEY_Escape},    {"space", GDK_KEY_space},     {"tab", GDK_KEY_Tab},
    {"backspace", GDK_KEY_BackSpace}, {"delete", GDK_KEY_Delete}, {"insert", GDK_KEY_Insert},
    {"home", GDK_KEY_Home},        {"end", GDK_KEY_End},         {"pageup", GDK_KEY_Page_Up},
    {"pagedown", GDK_KEY_Page_Down}, {"up", GDK_KEY_Up},         {"down", GDK_KEY_Down},
    {"left", GDK_KEY_Left},        {"right", GDK_KEY_Right},     {"plus", GDK_KEY_plus},
    {"minus", GDK_KEY_minus},
};

std::optional<guint> meaning(std::span<const Word> words, std::string_view part) {
    for (const auto& word : words) {
        if (text::ascii_equals_lower(part, word.word)) return word.value;
    }
    return std::nullopt;
}

// Tries one printable ASCII character, then kKeys, then the function keys, then GDK's own names.
// The error text stays empty because parse_accelerator words the message itself.
std::expected<guint, std::string> key_of(std::string_view name) {
    if (name.size() == 1) {
        const auto c = static_cast<unsigned char>(name[0]);
        // Lowered, so "Ctrl+S" and "Ctrl+s" give the same key; Shift counts only when it is named.
        if (c >= 0x21 && c < 0x7f) return gdk_unicode_to_keyval(static_cast<unsigned char>(text::ascii_lower(name[0])));
    }
    if (auto key = meaning(kKeys, name)) return *key;
    if (name.size() >= 2 && (name[0] == 'f' || name[0] == 'F')) {
        int number = 0;
        for (const char c : name.substr(1)) {
            // Stopping once the number is above 24 also keeps a long run of digits from
            // overflowing the int.
            if (c < '0' || c > '9' || number > 24) return std::unexpected(std::string());
            number = number * 10 + (c - '0');
        }
        // "F12" gives number 12 and so GDK_KEY_F1 + 11; "F0" and "F25" are refused.
        if (number >= 1 && number <= 24) return GDK_KEY_F1 + static_cast<guint>(number - 1);
        return std::unexpected(std::string());
    }
    // gdk_keyval_from_name needs a terminated string, which a string_view does not promise. Unlike
    // kKeys, its names are case-sensitive.
    const std::string owned(name);
    const guint key = gdk_keyval_from_name(owned.c_str());
    if (key == GDK_KEY_VoidSymbol || key == 0) return std::unexpected(std::string());
    return key;
}

}  // namespace

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
    const std::string named = "accelerator " + text::quoted_literal(text);
    Accelerator accelerator;
    std::string_view rest = text;
    // "Ctrl++" yields the part "Ctrl" and leaves "+", which is the key. "Ctrl+" leaves nothing and
    // "+S" starts with nothing, so both fail as an empty part.
    while (true) {
        // "+" alone, or last after a "+", is the plus key itself.
        const auto plus = rest.size() > 1 ? rest.find('+') : std::string_view::npos;
        const std::string_view part = rest.substr(0, plus);
        if (part.empty()) return std::unexpected(named + ": an empty part");
        if (plus == std::string_view::npos) {
            auto key = key_of(part);
            if (!key) return std::unexpected(named + ": unknown key " + text::quoted_literal(part));
            accelerator.key = *key;
            break;
        }
        const auto modifier = meaning(kModifiers, part);
        if (!modifier) return std::unexpected(named + ": unknown modifier " + text::quoted_literal(part));
        // Naming a modifier twice changes nothing: "Ctrl+Control+S" equals "Ctrl+S".
        accelerator.modifiers = static_cast<GdkModifierType>(accelerator.modifiers | *modifier);
        rest = rest.substr(plus + 1);
    }
    if (!gtk_accelerator_valid(accelerator.key, accelerator.modifiers)) {
        return std::unexpected(named + ": not a shortcut the desktop takes");
    }
    return accelerator;
}

}  // namespace platform::shell
