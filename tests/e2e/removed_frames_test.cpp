// Frames that came and went leave nothing behind in the web process: their documents are
// freed, and events no longer go through them.
#include "tests/e2e/harness/e2e_test.hpp"

#include <fstream>

#include <nlohmann/json.hpp>

namespace e2e {
namespace {

using nlohmann::json;

constexpr std::string_view heavy_path = "/e2e/heavy";
constexpr int warm_up_frames = 20;
constexpr int frames = 200;
// Each frame holds 250,000 numbers (2 MB and more); kept frames would add over 400 MB.
constexpr long allowed_growth_kib = 120 * 1024;

// A frame that holds much memory and listens for "ping", counting what reaches it in its
// parent's `hits`.
std::string heavy_page() {
    return script_page(R"JS(
window.hold = Array.from({ length: 250000 }, (_, i) => i + 0.5);
const hits = parent.hits;
await __TAVLO_SHELL__.event.listen('ping', () => hits.push(location.search));
parent.postMessage('heavy-ready', '*');
)JS");
}

std::string panel_page() {
    return script_page(R"JS(
window.hits = [];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function go(n) {
  while (!(await fetch('/go-' + n)).ok) await sleep(50);
}
async function frame(name) {
  const made = document.createElement('iframe');
  const ready = new Promise((resolve) => {
    const seen = (m) => { if (m.source === made.contentWindow && m.data === 'heavy-ready') { removeEventListener('message', seen); resolve(); } };
    addEventListener('message', seen);
  });
  made.src = ')JS" + std::string(heavy_path) + R"JS(?' + name;
  document.body.appendChild(made);
  await ready;
  return made;
}
async function cycle(count) {
  for (let i = 0; i < count; ++i) (await frame('gone')).remove();
}
await cycle()JS" + std::to_string(warm_up_frames) + R"JS();
await e2e.report('warm', true);
await go(1);
await cycle()JS" + std::to_string(frames) + R"JS();
await frame('live');
// The event reaches this page before any frame of it (its document came first); by the
// next task every frame that the event still goes through has counted it.
let seen;
const own = new Promise((resolve) => { seen = resolve; });
await __TAVLO_SHELL__.event.listen('ping', () => seen());
await __TAVLO_SHELL__.event.emit('ping', 1);
await own;
await sleep(0);
await e2e.report('done', { gone: hits.filter((h) => h === '?gone').length, live: hits.filter((h) => h === '?live').length });
)JS");
}

// The resident memory of the program's web processes, in KiB.
long web_process_kib(pid_t program) {
    long total = 0;
    for (const pid_t pid : child_processes(program, "WebKitWebProc")) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmRSS:")) total += std::stol(line.substr(6));
        }
    }
    return total;
}

class RemovedFrames : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        env["TAVLO_SHARED_SIGNIN"] = "0";
    }
};

TEST_F(RemovedFrames, memory_returns_and_events_reach_only_live_frames) {
    platform().page(hosts::app, heavy_path, heavy_page());
    platform().page(hosts::app, "/app/timezone", panel_page());
    auto& program = start_program();
    ASSERT_TRUE(page_result("warm"));
    const long start = web_process_kib(program.pid());
    ASSERT_GT(start, 0) << "no web process of the program found";
    platform().page(hosts::app, "/go-1", "go");
    const auto done = page_result("done");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->value, (json{{"gone", 0}, {"live", 1}}));
    // The engine frees a document at its next collection, and returns the memory some time
    // after: a bound on memory, never on time.
    long now = web_process_kib(program.pid());
    for (const auto deadline = Clock::now() + wait_limit; now > start + allowed_growth_kib && Clock::now() < deadline;) {
        pause_briefly();
        now = web_process_kib(program.pid());
    }
    EXPECT_LE(now, start + allowed_growth_kib) << "web process: " << start / 1024 << " MiB after the first "
                                               << warm_up_frames << " frames, " << now / 1024 << " MiB after "
                                               << frames << " more";
}

}  // namespace
}  // namespace e2e
