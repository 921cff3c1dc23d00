/*
 * Builds the HTML page whose script times the channel and sends its figures in a last 'done' call,
 * or an error text if a step throws. bench_page leaves the counts as placeholder words, so its
 * result must pass through with_counts before it is loaded.
 */
#pragma once
// The bench page, shared by the shell and the reference: 2000 small calls in sequence,
// then 20 calls that carry a 2.8 MiB string each, then 20 that carry 2.8 MiB as a
// Uint8Array. `invoke` is bound by each side's prefix.
#include <string>

namespace channel_bench {

// Also the divisor for the time per small call and the trip count of the socket floor.
inline constexpr int kSmallCalls = 2000;
inline constexpr int kLargeCalls = 20;
inline constexpr int kWarmUpCalls = 50;

inline std::string bench_page(const std::string& invoke_binding) {
    // firstScript is read ahead of the binding, so the binding's own set-up stays out of the
    // start-up figure. The text is 2936012 characters; its 73400 two-byte é make 3009412 bytes in
    // UTF-8.
    return "<!doctype html><html><body><script>\n"
           "const firstScript = performance.timeOrigin + performance.now();\n" +
           invoke_binding + R"js(
(async () => {
  for (let i = 0; i < WARM_UP; i++) await invoke('ping', { i: i });
  let start = performance.now();
  for (let i = 0; i < SMALL; i++) await invoke('ping', { i: i });
  const small = performance.now() - start;
  const unit = 'abcdefghijklmnopqrstuvwxyz0123456789"\\/\u00e9';
  const text = unit.repeat(Math.ceil(2.8 * 1024 * 1024 / unit.length)).slice(0, 2.8 * 1024 * 1024);
  start = performance.now();
  let received = 0;
  for (let i = 0; i < LARGE; i++) received += await invoke('big', { text: text });
  const large = performance.now() - start;
  const array = new Uint8Array(text.length);
  for (let i = 0; i < array.length; i++) array[i] = i * 7;
  start = performance.now();
  let receivedBytes = 0;
  for (let i = 0; i < LARGE; i++) receivedBytes += await invoke('bytes', array);
  const bytes = performance.now() - start;
  await invoke('done', { firstScript: firstScript, small: small, large: large, largeBytes: received,
                         bytes: bytes, bytesBytes: receivedBytes });
})().catch((e) => invoke('done', { error: String(e) }));
</script></body></html>)js";
}

inline std::string with_counts(std::string page) {
    const std::pair<const char*, int> counts[] = {{"WARM_UP", kWarmUpCalls}, {"SMALL", kSmallCalls},
                                                  {"LARGE", kLargeCalls}};
    for (const auto& [name, value] : counts) {
        const auto length = std::char_traits<char>::length(name);
        // Case-sensitive, so SMALL becomes 2000 while the script's small stays; the binding's text
        // is searched too.
        for (auto at = page.find(name); at != std::string::npos; at = page.find(name, at))
            page.replace(at, length, std::to_string(value));
    }
    return page;
}

}  // namespace channel_bench
