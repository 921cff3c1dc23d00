#include "src/signin/signout_watcher.hpp"

#include <chrono>
#include <thread>
#include <utility>

#include "platform/os/thread_start.hpp"
#include "platform/url/url.hpp"
#include "shared-signin/signin_dir.hpp"
#include "src/signin/signin_log.hpp"

namespace tavlo {

namespace {

namespace ss = shared_signin;
using namespace std::chrono_literals;

constexpr auto watch_period = 1s + 500000000ns;
constexpr std::string_view signed_out_line =
    "signed out elsewhere: clearing this app's cookies and showing the sign-in wall";

}  // namespace

bool check_signed_out_elsewhere(const platform::shell::Webview& webview, std::string_view start_address) {
    const std::int64_t marker = ss::read_signed_out_at(ss::signin_dir());
    auto& last = ss::last_signed_out_time();
    // Load and exchange are two steps: two checks at once may both act on one marker, and
    // then both clear and load; that is harmless.
    if (marker > last.load(std::memory_order_seq_cst)) {
        last.exchange(marker, std::memory_order_seq_cst);
        signin_log(signed_out_line);
        (void)webview.clear_all_browsing_data();  // the load still follows
        if (auto start = platform::url::parse(start_address))
            return webview.load_url(start->href()).has_value();
    }
    return webview.url().has_value();
}

void signout_watcher_body(SignoutCapture capture) {
    const platform::shell::Webview webview = capture.window.webview();
    do {
        std::this_thread::sleep_for(watch_period);
    } while (check_signed_out_elsewhere(webview, capture.start_address));
}

void on_window_event(const SignoutCapture& capture, platform::shell::WindowEvent event) {
    if (event != platform::shell::WindowEvent::Focused) return;
    (void)check_signed_out_elsewhere(capture.window.webview(), capture.start_address);
}

void start_signout_watchers(const platform::shell::Window& main_window, std::string_view start_address) {
    (void)main_window.on_event(
        [capture = SignoutCapture{main_window, std::string(start_address)}](platform::shell::WindowEvent event) {
            on_window_event(capture, event);
        });
    // Never joined: the end of the process ends it.
    platform::os::start_thread(
        [capture = SignoutCapture{main_window, std::string(start_address)}]() mutable {
            signout_watcher_body(std::move(capture));
        })
        .detach();
}

}  // namespace tavlo
