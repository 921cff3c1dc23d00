#include "platform/shell/directories.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

namespace platform::shell {

namespace {

enum class Base { Home, ConfigHome, DataHome, CacheHome, StateHome, Runtime, Temp, None };

// One directory kind: its base folder, the user-dirs key that may name it instead
// ("DOCUMENTS" for XDG_DOCUMENTS_DIR), the folder below the base, and whether the
// program's identifier comes in between.
struct Kind {
    std::string_view word;
    Base base;
    std::string_view user_dir_key;
    std::string_view below;
    bool own = false;
};

constexpr Kind kKinds[] = {
    {"home", Base::Home, {}, {}},
    {"config", Base::ConfigHome, {}, {}},
    {"data", Base::DataHome, {}, {}},
    {"local_data", Base::DataHome, {}, {}},
    {"cache", Base::CacheHome, {}, {}},
    {"state", Base::StateHome, {}, {}},
    {"runtime", Base::Runtime, {}, {}},
    {"temp", Base::Temp, {}, {}},
    {"executable", Base::Home, {}, ".local/bin"},
    {"font", Base::DataHome, {}, "fonts"},
    {"desktop", Base::Home, "DESKTOP", "Desktop"},
    {"documents", Base::Home, "DOCUMENTS", "Documents"},
    {"downloads", Base::Home, "DOWNLOAD", "Downloads"},
    {"music", Base::Home, "MUSIC", "Music"},
    {"pictures", Base::Home, "PICTURES", "Pictures"},
    {"public", Base::Home, "PUBLICSHARE", "Public"},
    {"templates", Base::Home, "TEMPLATES", "Templates"},
    {"videos", Base::Home, "VIDEOS", "Videos"},
    {"app_config", Base::ConfigHome, {}, {}, true},
    {"app_data", Base::DataHome, {}, {}, true},
    {"app_local_data", Base::DataHome, {}, {}, true},
    {"app_cache", Base::CacheHome, {}, {}, true},
    {"app_log", Base::StateHome, {}, "logs", true},
    // The program carries its pages inside itself: there is no resource folder.
    {"resource", Base::None, {}, {}},
};

constexpr auto kKindWords = [] {
    std::array<std::string_view, std::size(kKinds)> words{};
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = kKinds[i].word;
    return words;
}();

using Folder = std::expected<std::string, std::string>;

std::optional<std::string> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::string(value);
}

// `folder` and `name` with one "/" between them and none at the end.
std::string below(std::string folder, std::string_view name) {
    while (name.starts_with('/')) name.remove_prefix(1);
    while (name.ends_with('/')) name.remove_suffix(1);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (name.empty()) return folder;
    if (folder != "/") folder += '/';
    folder += name;
    return folder;
}

Folder home_folder() {
    if (auto home = absolute_env("HOME")) return below(std::move(*home), {});
    // Without HOME, the account's home as the system records it.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return below(found->pw_dir, {});
    }
    return std::unexpected(std::string("no home folder"));
}

Folder xdg_home(const char* variable, std::string_view fallback) {
    if (auto set = absolute_env(variable)) return below(std::move(*set), {});
    auto home = home_folder();
    if (!home) return home;
    return below(std::move(*home), fallback);
}

// The value of a "user-dirs.dirs" line as the shell reads it: a double-quoted text (a
// backslash keeps the next '$', '`', '"' or '\' as it is) or a bare word.
std::string shell_value(std::string_view text) {
    std::string value;
    if (!text.starts_with('"')) {
        return std::string(text.substr(0, text.find_first_of(" \t#")));
    }
    for (std::size_t i = 1; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && std::string_view("$`\"\\").find(text[i + 1]) != std::string_view::npos) {
            ++i;
        }
        value += text[i];
    }
    return value;
}

// The folder "user-dirs.dirs" names for XDG_<key>_DIR ("$HOME/..." or absolute), if any;
// the last assignment counts, as in the shell.
std::optional<std::string> user_dir(std::string_view key, const std::string& home) {
    auto config = xdg_home("XDG_CONFIG_HOME", ".config");
    if (!config) return std::nullopt;
    std::ifstream file(below(*config, "user-dirs.dirs"));
    const std::string prefix = "XDG_" + std::string(key) + "_DIR=";
    std::optional<std::string> named;
    for (std::string line; std::getline(file, line);) {
        std::string_view rest(line);
        rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
        if (!rest.starts_with(prefix)) continue;
        std::string value = shell_value(rest.substr(prefix.size()));
        if (value == "$HOME" || value.starts_with("$HOME/")) {
            named = below(home, std::string_view(value).substr(5));
        } else if (value.starts_with('/')) {
            named = below(std::move(value), {});
        }
    }
    return named;
}

Folder base_folder(const Kind& kind) {
    switch (kind.base) {
        case Base::Home: return home_folder();
        case Base::ConfigHome: return xdg_home("XDG_CONFIG_HOME", ".config");
        case Base::DataHome: return xdg_home("XDG_DATA_HOME", ".local/share");
        case Base::CacheHome: return xdg_home("XDG_CACHE_HOME", ".cache");
        case Base::StateHome: return xdg_home("XDG_STATE_HOME", ".local/state");
        case Base::Runtime:
            if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) return below(std::move(*runtime), {});
            return std::unexpected(std::string("no `runtime` folder: XDG_RUNTIME_DIR is not an absolute path"));
        case Base::Temp: return below(absolute_env("TMPDIR").value_or("/tmp"), {});
        case Base::None: break;
    }
    return std::unexpected("no `" + std::string(kind.word) + "` folder on this desktop");
}

}  // namespace

std::span<const std::string_view> directory_kinds() { return kKindWords; }

Folder resolve_directory(std::string_view word, std::string_view identifier) {
    const Kind* kind = nullptr;
    for (const Kind& row : kKinds) {
        if (row.word == word) kind = &row;
    }
    if (kind == nullptr) return std::unexpected("unknown directory `" + std::string(word) + "`");
    auto base = base_folder(*kind);
    if (!base) return base;
    if (!kind->user_dir_key.empty()) {
        if (auto named = user_dir(kind->user_dir_key, *base)) return std::move(*named);
    }
    if (kind->own) {
        if (identifier.empty()) return std::unexpected(std::string("the program has no identifier"));
        *base = below(std::move(*base), identifier);
    }
    return below(std::move(*base), kind->below);
}

}  // namespace platform::shell
