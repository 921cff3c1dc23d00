#include "src/signin/signin_commands.hpp"

#include <filesystem>
#include <optional>
#include <utility>

#include "build_settings.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/url/url.hpp"
#include "shared-signin/signin_context.hpp"
#include "shared-signin/signin_dir.hpp"
#include "src/command/own_page.hpp"
#include "src/signin/signin_blocking.hpp"
#include "src/signin/signin_log.hpp"

namespace tavlo {

namespace {

namespace ss = shared_signin;
using platform::shell::Reply;
using platform::shell::Webview;

constexpr std::string_view not_own_page = "no";
constexpr std::string_view worker_gone = "worker";

void answer(Reply& reply, const SigninResult& result) {
    if (result)
        reply.resolve_bool(*result);
    else
        reply.reject(result.error());
}

// Runs `work` on the blocking pool; `then` gets its result on a worker thread, or "worker"
// when the work ended without one.
template <class Work, class Then>
void run_blocking(platform::runtime::Runtime& runtime, Work work, Then then) {
    runtime.spawn_blocking<SigninResult>(
        std::move(work), [then = std::move(then)](std::optional<SigninResult> result) mutable {
            then(result ? std::move(*result) : SigninResult(std::unexpected(std::string(worker_gone))));
        });
}

// The front of mint and share: own-page test first, then the switch, then the blocking half
// with the sign-in directory worked out here in the task.
template <class Blocking>
void store_front(Reply reply, const Caller& caller, std::string argument,
                 platform::runtime::Runtime& runtime, Blocking blocking) {
    if (!is_own_page(caller)) return reply.reject(std::string(not_own_page));
    if (!ss::shared_signin_enabled()) return reply.resolve_bool(false);
    run_blocking(
        runtime,
        [dir = ss::signin_dir(), argument = std::move(argument), blocking] { return blocking(dir, argument); },
        [reply = std::move(reply)](SigninResult result) mutable { answer(reply, result); });
}

// Shared by both forget commands: false at once when the shared sign-in is off.
template <class Then>
void forget_shared_record(platform::runtime::Runtime& runtime, Then then) {
    if (!ss::shared_signin_enabled()) return then(SigninResult(false));
    run_blocking(runtime, [dir = ss::signin_dir()] { return signin_forget_blocking(dir); }, std::move(then));
}

// After this process's own sign-out: note the marker as handled so the watcher stays quiet,
// then reset the calling web view to the panel page. Web view failures are ignored.
void reset_calling_webview(const Webview& webview) {
    ss::last_signed_out_time().exchange(ss::read_signed_out_at(ss::signin_dir()), std::memory_order_seq_cst);
    signin_log("forget: this app clears its cookies now");
    (void)webview.clear_all_browsing_data();
    if (auto panel = platform::url::parse(build_settings::panel_address)) (void)webview.load_url(panel->href());
}

}  // namespace

void tavlo_signin_state(Reply reply, const Caller& caller, platform::runtime::Runtime& runtime) {
    if (!is_own_page(caller)) return reply.reject(std::string(not_own_page));
    if (!ss::shared_signin_enabled()) return reply.resolve_json(R"({"signed_in":false})");
    // Work that ends without a result counts as no record, as a failed read does.
    runtime.spawn_blocking<bool>(
        [dir = ss::signin_dir()] { return shared_record_present(ss::make_signin_context(dir)); },
        [reply = std::move(reply)](std::optional<bool> signed_in) mutable {
            reply.resolve_json(signed_in.value_or(false) ? R"({"signed_in":true})" : R"({"signed_in":false})");
        });
}

void tavlo_signin_mint(Reply reply, const Caller& caller, std::string access, platform::runtime::Runtime& runtime) {
    store_front(std::move(reply), caller, std::move(access), runtime,
                [](const std::filesystem::path& dir, const std::string& text) {
                    return signin_mint_blocking(dir, text);
                });
}

void tavlo_signin_share(Reply reply, const Caller& caller, std::string ticket, platform::runtime::Runtime& runtime) {
    store_front(std::move(reply), caller, std::move(ticket), runtime,
                [](const std::filesystem::path& dir, const std::string& text) {
                    return signin_adopt_blocking(dir, text);
                });
}

void tavlo_signin_forget(Reply reply, platform::runtime::Runtime& runtime) {
    forget_shared_record(runtime, [reply = std::move(reply)](SigninResult result) mutable { answer(reply, result); });
}

void tavlo_signin_forget_here(Reply reply, Caller caller, platform::runtime::Runtime& runtime) {
    if (!is_own_page(caller)) return reply.reject(std::string(not_own_page));
    forget_shared_record(runtime, [reply = std::move(reply),
                                   webview = std::move(caller.webview)](SigninResult result) mutable {
        if (result) reset_calling_webview(webview);
        answer(reply, result);
    });
}

}  // namespace tavlo
