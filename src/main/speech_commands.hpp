#pragma once
// The speech commands over the desktop's speech tool "spd-say". Main thread only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/command/command_result.hpp"

namespace tavlo {

// "spd-say" when `which spd-say` exits 0, else nullopt.
[[nodiscard]] std::optional<std::string> find_speech_tool();

[[nodiscard]] CommandResult tts_available();
[[nodiscard]] CommandResult tts_speak(std::string_view text, const std::optional<std::string>& lang,
                                      std::optional<float> rate);
[[nodiscard]] CommandResult tts_stop();

// The rate switch's value for a "rate" argument: whole number in -90..100.
[[nodiscard]] int speech_rate_value(std::optional<float> rate) noexcept;
// The part of "lang" before its first "-" or "_".
[[nodiscard]] std::string_view speech_language_code(std::string_view lang) noexcept;
// The first 400 Unicode scalar values of the text (the whole text when shorter).
[[nodiscard]] std::string_view speech_text_prefix(std::string_view text) noexcept;
// The speaking call's arguments: "-r" RATE ["-l" CODE] "--" TEXT.
[[nodiscard]] std::vector<std::string> speech_arguments(std::string_view text,
                                                        const std::optional<std::string>& lang,
                                                        std::optional<float> rate);

}  // namespace tavlo
