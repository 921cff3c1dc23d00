#pragma once
// What the plugins that make resources (image, menu) share: the calling web view's resource
// table, the resource an argument names, and commands written as functions that answer
// JSON text or a refusal. Main thread.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/shell/args.hpp"
#include "platform/shell/request.hpp"
#include "platform/shell/resource_table.hpp"
#include "platform/shell/rgba_image.hpp"

namespace platform::shell {

// The table of the web view's current document: made on first use, cleared when its
// top-level frame commits a new document (whose scripts know none of the old ids), and
// freed when the web view is destroyed.
[[nodiscard]] std::expected<ResourceTable*, std::string> resources_of(const Webview& webview);

// The resource of the calling web view that the argument `key` names.
template <class T>
[[nodiscard]] std::expected<std::shared_ptr<T>, std::string> resource_arg(const Request& request, ArgReader& args,
                                                                        std::string_view key) {
    auto id = args.required_count(key);
    if (!id) return std::unexpected(id.error());
    auto table = resources_of(request.webview);
    if (!table) return std::unexpected(table.error());
    return (*table)->get_as<T>(*id);
}

// A refusal by the command's own rule names the command first ("new: ..."); the argument
// reader's refusals and those of an unknown or wrong resource id stand as they are.
[[nodiscard]] inline std::unexpected<std::string> refused(const Request& request, std::string_view why) {
    return std::unexpected(request.name + ": " + std::string(why));
}

// A command body: the JSON text of its answer, or the refusal.
using Answer = std::expected<std::string, std::string>;
template <Answer (*Body)(Request&)>
void answered(Request request) {
    auto answer = Body(request);
    if (answer) {
        request.reply.resolve_json(std::move(*answer));
    } else {
        request.reply.reject(std::move(answer.error()));
    }
}

}  // namespace platform::shell
