// The event plugin: page listeners are admitted here and kept by the page API; emits from
// a page reach every web view (or those of one label) through the App.
#include <simdjson.h>

#include "platform/shell/args.hpp"
#include "platform/shell/plugins/builtin_plugins.hpp"
#include "platform/shell/plugins/json_text.hpp"
#include "platform/shell/app_state.hpp"

namespace platform::shell {

namespace {

// The arguments parsed in place (the body is padded). Main thread only.
simdjson::dom::parser& parser() {
    static simdjson::dom::parser instance;
    return instance;
}

// The member's JSON text, "null" when absent or when the body is not an object.
std::string member_json(const Body& body, std::string_view key) {
    if (body.is_bytes()) return "null";
    simdjson::dom::element root;
    if (parser().parse(body.data().data(), body.data().size(), false).get(root) != simdjson::SUCCESS) return "null";
    simdjson::dom::element value;
    if (root.at_key(key).get(value) != simdjson::SUCCESS) return "null";
    return simdjson::minify(value);
}

// The target label: a text, or an object with a text "label".
std::expected<std::string, std::string> target_label(const Request& request) {
    if (!request.body.is_bytes()) {
        simdjson::dom::element root;
        std::string_view label;
        if (parser().parse(request.body.data().data(), request.body.data().size(), false).get(root) ==
                simdjson::SUCCESS &&
            root["target"]["label"].get(label) == simdjson::SUCCESS) {
            return std::string(label);
        }
    }
    ArgReader args(request.name, request.body);
    return args.required_text("target");
}

void listen(Request request) {
    ArgReader args(request.name, request.body);
    if (auto event = args.required_text("event"); !event) {
        request.reply.reject(event.error());
        return;
    }
    const auto id = detail::AppState::of(request.app)->next_listener_id.fetch_add(1);
    request.reply.resolve_json(std::to_string(id));
}

void unlisten(Request request) {
    ArgReader args(request.name, request.body);
    if (auto event = args.required_text("event"); !event) {
        request.reply.reject(event.error());
        return;
    }
    request.reply.resolve_null();
}

void emit(Request request) {
    ArgReader args(request.name, request.body);
    auto event = args.required_text("event");
    if (!event) {
        request.reply.reject(event.error());
        return;
    }
    request.app.emit(*event, member_json(request.body, "payload"));
    request.reply.resolve_null();
}

void emit_to(Request request) {
    auto label = target_label(request);
    if (!label) {
        request.reply.reject(label.error());
        return;
    }
    ArgReader args(request.name, request.body);
    auto event = args.required_text("event");
    if (!event) {
        request.reply.reject(event.error());
        return;
    }
    request.app.emit_to(*label, *event, member_json(request.body, "payload"));
    request.reply.resolve_null();
}

constexpr PluginCommand kCommands[] = {
    {"emit", emit},
    {"emit_to", emit_to},
    {"listen", listen},
    {"unlisten", unlisten},
};

}  // namespace

const Plugin kEventPlugin{"event", kCommands};

}  // namespace platform::shell
