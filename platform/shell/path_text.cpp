#include "platform/shell/path_text.hpp"

#include <vector>

namespace platform::shell {

namespace {

std::string_view without_trailing_slashes(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

// The names between the slashes, empty ones left out.
std::vector<std::string_view> names_of(std::string_view path) {
    std::vector<std::string_view> names;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const auto name = path.substr(0, slash);
        if (!name.empty()) names.push_back(name);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return names;
}

}  // namespace

std::string path_basename(std::string_view path, std::string_view ext) {
    const auto trimmed = without_trailing_slashes(path);
    const auto slash = trimmed.rfind('/');
    auto name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) name.remove_suffix(ext.size());
    return std::string(name);
}

std::string path_dirname(std::string_view path) {
    if (path.empty()) return ".";
    const auto trimmed = without_trailing_slashes(path);
    if (trimmed.empty()) return "/";
    const auto slash = trimmed.rfind('/');
    if (slash == std::string_view::npos) return ".";
    const auto head = without_trailing_slashes(trimmed.substr(0, slash));
    return head.empty() ? "/" : std::string(head);
}

std::string path_extname(std::string_view path) {
    const std::string name = path_basename(path);
    const auto first = name.find_first_not_of('.');
    const auto dot = name.rfind('.');
    if (first == std::string::npos || dot == std::string::npos || dot < first) return "";
    return name.substr(dot);
}

bool path_is_absolute(std::string_view path) { return path.starts_with('/'); }

std::string path_normalize(std::string_view path) {
    if (path.empty()) return ".";
    const bool absolute = path_is_absolute(path);
    std::vector<std::string_view> kept;
    for (const auto name : names_of(path)) {
        if (name == ".") continue;
        if (name != "..") {
            kept.push_back(name);
        } else if (!kept.empty() && kept.back() != "..") {
            kept.pop_back();
        } else if (!absolute) {
            kept.push_back(name);
        }
    }
    if (kept.empty()) return absolute ? "/" : ".";
    std::string out;
    for (const auto name : kept) {
        if (absolute || !out.empty()) out += '/';
        out += name;
    }
    if (path.ends_with('/')) out += '/';
    return out;
}

std::string path_join(std::span<const std::string> parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return path_normalize(joined);
}

std::string path_resolve(std::span<const std::string> parts, std::string_view cwd) {
    std::string joined;
    for (auto part = parts.rbegin(); part != parts.rend() && !path_is_absolute(joined); ++part) {
        if (part->empty()) continue;
        joined = joined.empty() ? *part : *part + "/" + joined;
    }
    if (!path_is_absolute(joined)) joined = std::string(cwd) + "/" + joined;
    std::string out = path_normalize(joined);
    if (out.size() > 1 && out.ends_with('/')) out.pop_back();
    return out;
}

}  // namespace platform::shell
