#pragma once
// The two sides of the channel bench, each run in a child process of its own; each writes
// one JSON line of figures to `out` and ends its process.
#include <nlohmann/json.hpp>

namespace channel_bench {

[[noreturn]] void run_shell_side(int out, double start_ms);
[[noreturn]] void run_reference_side(int out, double start_ms);        // posts the arguments object
[[noreturn]] void run_tuned_reference_side(int out, double start_ms);  // posts them as JSON text

// Writes the figures of the page's "done" call: start-up to the first page script, the
// small calls' time, and the time and bytes of the large string and Uint8Array calls.
void report(int out, double start_ms, const nlohmann::json& done);

// Milliseconds on the clock the page's performance.timeOrigin uses.
[[nodiscard]] double wall_ms();

}  // namespace channel_bench
