// The path plugin: the text rules of POSIX paths, and the usual folders of the desktop
// session with the program's own ones under its identifier.
#include <filesystem>
#include <system_error>

#include "platform/shell/args.hpp"
#include "platform/shell/config.hpp"
#include "platform/shell/directories.hpp"
#include "platform/shell/path_text.hpp"
#include "platform/shell/plugins/builtin_plugins.hpp"
#include "platform/shell/plugins/json_text.hpp"
#include "platform/os/os_error.hpp"

namespace platform::shell {

namespace {

// A rule of one "path" argument.
template <auto Rule>
void path_rule(Request request) {
    ArgReader args(request.name, request.body);
    auto path = args.required_text("path");
    if (!path) return request.reply.reject(path.error());
    const auto answer = Rule(*path);
    if constexpr (std::is_same_v<decltype(answer), const bool>) {
        request.reply.resolve_bool(answer);
    } else {
        request.reply.resolve_json(json_string(answer));
    }
}

void basename(Request request) {
    ArgReader args(request.name, request.body);
    auto path = args.required_text("path");
    if (!path) return request.reply.reject(path.error());
    auto ext = args.optional_text("ext");
    if (!ext) return request.reply.reject(ext.error());
    request.reply.resolve_json(json_string(path_basename(*path, ext->value_or(""))));
}

void join(Request request) {
    ArgReader args(request.name, request.body);
    auto paths = args.required_text_list("paths");
    if (!paths) return request.reply.reject(paths.error());
    request.reply.resolve_json(json_string(path_join(*paths)));
}

// Relative parts are taken from the program's working folder.
void resolve(Request request) {
    ArgReader args(request.name, request.body);
    auto paths = args.required_text_list("paths");
    if (!paths) return request.reply.reject(paths.error());
    std::error_code error;
    const auto cwd = std::filesystem::current_path(error);
    if (error) return request.reply.reject(os::os_error_text(error.value()));
    request.reply.resolve_json(json_string(path_resolve(*paths, cwd.native())));
}

void directory(Request request) {
    ArgReader args(request.name, request.body);
    auto kind = args.required_text("directory");
    if (!kind) return request.reply.reject(kind.error());
    auto folder = resolve_directory(*kind, request.app.config().identifier);
    if (!folder) return request.reply.reject("resolve_directory: " + folder.error());
    request.reply.resolve_json(json_string(*folder));
}

// Sorted by name.
constexpr PluginCommand kCommands[] = {
    {"basename", basename},
    {"dirname", path_rule<path_dirname>},
    {"extname", path_rule<path_extname>},
    {"is_absolute", path_rule<path_is_absolute>},
    {"join", join},
    {"normalize", path_rule<path_normalize>},
    {"resolve", resolve},
    {"resolve_directory", directory},
};

}  // namespace

const Plugin kPathPlugin{"path", kCommands};

}  // namespace platform::shell
