// The speech commands: every spoken text is one run of "spd-say" that is started and left
// alone; the shell holds no voice or queue. Main thread only (synchronous commands).
#include "src/main/speech_commands.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/child_process.hpp"
#include "platform/text/white_space.hpp"

namespace tavlo {

namespace {

namespace os = platform::os;

constexpr std::string_view speech_tool = "spd-say";
constexpr std::size_t longest_speech_text = 400;  // Unicode scalar values

// Output of the finder and of the speaking call goes to the null device; the cancel call
// keeps the shell's own streams.
os::SpawnOptions spawn_options(std::string_view program, std::vector<std::string> args,
                                    os::Stream output) {
    os::SpawnOptions options;
    options.program = program;
    options.args = std::move(args);
    options.stdout_stream = output;
    options.stderr_stream = output;
    return options;
}

// Stops what the tool is saying; waited for, its outcome ignored.
void cancel_speech() { (void)os::run(spawn_options(speech_tool, {"-C"}, os::Stream::Inherit)); }

}  // namespace

std::optional<std::string> find_speech_tool() {
    // The path "which" prints is not used: the tool is always started by its name.
    auto status = os::run(spawn_options("which", {std::string(speech_tool)}, os::Stream::Null));
    if (!status || !status->success()) return std::nullopt;
    return std::string(speech_tool);
}

std::string_view speech_text_prefix(std::string_view text) noexcept {
    std::size_t scalars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every byte that is not a UTF-8 continuation byte starts a scalar value.
        if ((static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U && scalars++ == longest_speech_text)
            return text.substr(0, i);
    }
    return text;
}

int speech_rate_value(std::optional<float> rate) noexcept {
    // 32-bit arithmetic throughout, as the tool's rate switch was tuned against it.
    float r = rate.value_or(1.0F);
    if (std::isnan(r)) return 0;
    if (r < 0.1F) r = 0.1F;
    if (r > 2.0F) r = 2.0F;
    const float v = (r - 1.0F) * 100.0F;
    const float n = std::round(v);  // halves away from zero
    if (n < -100.0F) return -100;
    if (n > 100.0F) return 100;
    return static_cast<int>(n);
}

std::string_view speech_language_code(std::string_view lang) noexcept {
    return lang.substr(0, lang.find_first_of("-_"));
}

std::vector<std::string> speech_arguments(std::string_view text, const std::optional<std::string>& lang,
                                          std::optional<float> rate) {
    std::vector<std::string> args{"-r", std::to_string(speech_rate_value(rate))};
    if (lang) {
        args.emplace_back("-l");
        args.emplace_back(speech_language_code(*lang));
    }
    // A text that begins with "-" is spoken, never taken as a switch.
    args.emplace_back("--");
    args.emplace_back(text);
    return args;
}

CommandResult tts_available() {
    // Worked out once per process; a function-local static is initialised exactly once and
    // any second first caller waits for that answer.
    static const bool available = find_speech_tool().has_value();
    return std::string(available ? "true" : "false");
}

CommandResult tts_speak(std::string_view text, const std::optional<std::string>& lang,
                        std::optional<float> rate) {
    if (!find_speech_tool()) return std::unexpected(std::string("no tts backend"));
    const std::string_view speech = speech_text_prefix(text);
    if (platform::text::trim_white_space(speech).empty()) return json_null();
    cancel_speech();
    // Not waited for: the child process module reaps the speaking process when it ends.
    auto started = os::spawn_detached(
        spawn_options(speech_tool, speech_arguments(speech, lang, rate), os::Stream::Null));
    if (!started) return std::unexpected(std::move(started.error()));
    return json_null();
}

CommandResult tts_stop() {
    if (find_speech_tool()) cancel_speech();
    return json_null();
}

}  // namespace tavlo
