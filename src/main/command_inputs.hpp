#pragma once
// The inputs of a command, decoded in the table's order before its body runs: named
// arguments in five kinds (read by the shell's ArgReader, which words the refusals) and the
// values the shell supplies (calling web view or window, application, runtime, a slot).
// Decoding stops at the first input that fails; its refusal is the call's answer and no part
// of the body runs. Used on the thread that runs the command.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/runtime/runtime.hpp"
#include "platform/shell/args.hpp"
#include "platform/shell/handles.hpp"
#include "platform/shell/request.hpp"
#include "src/command/command_result.hpp"
#include "src/command/own_page.hpp"

namespace tavlo::inputs {

template <class T>
using Decoded = std::expected<T, std::string>;

// What a decoder reads: the arguments, and the request for the shell's own inputs (null
// where only arguments are decoded).
struct CallContext {
    platform::shell::ArgReader& args;
    platform::shell::Request* request = nullptr;
};

// One named argument, read by the shell's reader for its kind.
template <class T, Decoded<T> (platform::shell::ArgReader::*Read)(std::string_view)>
struct Argument {
    std::string_view key;
    using value_type = T;
    Decoded<value_type> decode(CallContext& c) const { return (c.args.*Read)(key); }
};

// The five argument kinds.
using RequiredText = Argument<std::string, &platform::shell::ArgReader::required_text>;
using OptionalText = Argument<std::optional<std::string>, &platform::shell::ArgReader::optional_text>;
using OptionalNumber = Argument<std::optional<double>, &platform::shell::ArgReader::optional_number>;
using OptionalCount = Argument<std::optional<std::uint64_t>, &platform::shell::ArgReader::optional_count>;
using SpeechRate = Argument<std::optional<float>, &platform::shell::ArgReader::optional_float>;

// The refusal for a web view whose window does not bear its label.
inline constexpr std::string_view not_a_webview_window = "current webview is not a WebviewWindow";

// The calling web view, which bears its window's label.
struct CallingWebview {
    using value_type = platform::shell::Webview;
    Decoded<value_type> decode(CallContext& c) const {
        const platform::shell::Webview& webview = c.request->webview;
        if (webview.window().label() != webview.label())
            return std::unexpected(std::string(not_a_webview_window));
        return webview;
    }
};
// The calling web view with the calling frame's own address.
struct CallingPage {
    using value_type = Caller;
    Decoded<value_type> decode(CallContext& c) const {
        auto webview = CallingWebview{}.decode(c);
        if (!webview) return std::unexpected(std::move(webview.error()));
        return Caller{std::move(*webview), c.request->frame_address};
    }
};
// The calling window.
struct CallingWindow {
    using value_type = platform::shell::Window;
    Decoded<value_type> decode(CallContext& c) const {
        auto webview = CallingWebview{}.decode(c);
        if (!webview) return std::unexpected(std::move(webview.error()));
        return webview->window();
    }
};
struct AppHandle {
    using value_type = platform::shell::App;
    Decoded<value_type> decode(CallContext& c) const { return c.request->app; }
};
struct AsyncRuntime {
    using value_type = std::reference_wrapper<platform::runtime::Runtime>;
    Decoded<value_type> decode(CallContext& c) const { return std::ref(c.request->app.runtime()); }
};
// A download slot registered by the set-up step (before any page exists).
template <class Slot>
struct ManagedSlot {
    using value_type = std::reference_wrapper<Slot>;
    Decoded<value_type> decode(CallContext& c) const {
        Slot* slot = c.request->app.try_state<Slot>();
        if (!slot) return std::unexpected(std::string("download slot not registered"));
        return std::ref(*slot);
    }
};

// Decodes every input in order; the first failure ends the decoding. Each value goes straight
// into the tuple (no tuple of optionals), so nothing is left half-made on a failure.
inline Decoded<std::tuple<>> decode_all(CallContext&) { return std::tuple<>{}; }
template <class First, class... Rest>
Decoded<std::tuple<typename First::value_type, typename Rest::value_type...>> decode_all(CallContext& c,
                                                                                        const First& first,
                                                                                        const Rest&... rest) {
    auto head = first.decode(c);
    if (!head) return std::unexpected(std::move(head.error()));
    auto tail = decode_all(c, rest...);
    if (!tail) return std::unexpected(std::move(tail.error()));
    return std::tuple_cat(std::tuple<typename First::value_type>(std::move(*head)), std::move(*tail));
}

inline void answer(platform::shell::Reply& reply, CommandResult result) {
    if (result) reply.resolve_json(std::move(*result));
    else reply.reject(std::move(result.error()));
}

// Decodes the inputs and runs a body that returns its result; answers the call.
template <class Body, class... In>
void run_command(platform::shell::Request& request, Body&& body, const In&... in) {
    platform::shell::ArgReader args(request.name, request.body);
    CallContext context{args, &request};
    auto decoded = decode_all(context, in...);
    if (!decoded) return request.reply.reject(std::move(decoded.error()));
    answer(request.reply, std::apply(std::forward<Body>(body), std::move(*decoded)));
}

// Decodes the inputs and hands the reply (first) and them to a body that answers itself.
template <class Body, class... In>
void run_replying(platform::shell::Request& request, Body&& body, const In&... in) {
    platform::shell::ArgReader args(request.name, request.body);
    CallContext context{args, &request};
    auto decoded = decode_all(context, in...);
    if (!decoded) return request.reply.reject(std::move(decoded.error()));
    std::apply([&](auto&&... v) { std::forward<Body>(body)(std::move(request.reply), std::move(v)...); },
               std::move(*decoded));
}

}  // namespace tavlo::inputs
