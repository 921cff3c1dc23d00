// Speech commands: the pure rules, and the real child processes against a recording stub of
// the speech tool put on PATH.
#include "src/main/speech_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/line_log.hpp"

namespace {

namespace fs = std::filesystem;
using tavlo::speech_arguments;
using tavlo::speech_language_code;
using tavlo::speech_rate_value;
using tavlo::speech_text_prefix;

struct RateCase {
    std::optional<float> rate;
    int value;
};

TEST(SpeechRate, follows_the_rate_table) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const RateCase cases[] = {
        {std::nullopt, 0}, {1.0F, 0},     {0.5F, -50},  {1.5F, 50},   {2.0F, 100},  {2.5F, 100},
        {0.1F, -90},       {0.0F, -90},   {-3.0F, -90}, {0.05F, -90}, {1.125F, 13}, {0.875F, -13},
        {1.99F, 99},       {1.005F, 0},   {0.995F, 0},  {inf, 100},  {-inf, -90},
    };
    for (const auto& c : cases)
        EXPECT_EQ(speech_rate_value(c.rate), c.value) << (c.rate ? std::to_string(*c.rate) : "none");
}

TEST(SpeechLanguage, is_the_part_before_the_first_separator) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"fa-IR", "fa"}, {"en_US", "en"}, {"de", "de"}, {"pt_BR-x", "pt"}, {"zh-Hant_TW", "zh"},
        {"", ""},        {"-IR", ""},     {"_x", ""},   {"FA-ir", "FA"}, {" fa-IR", " fa"},
    };
    for (const auto& [lang, code] : cases) EXPECT_EQ(speech_language_code(lang), code) << lang;
}

std::string repeat(std::string_view piece, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += piece;
    return s;
}

TEST(SpeechText, keeps_the_first_400_scalar_values) {
    // One-, two-, three- and four-byte characters: the cut counts characters, not bytes.
    for (std::string_view ch : {"a", "\u062A", "\u20AC", "\U0001F600"}) {
        EXPECT_EQ(speech_text_prefix(repeat(ch, 401)), repeat(ch, 400)) << ch;
        EXPECT_EQ(speech_text_prefix(repeat(ch, 400)), repeat(ch, 400)) << ch;
        EXPECT_EQ(speech_text_prefix(repeat(ch, 12)), repeat(ch, 12)) << ch;
    }
    // Mixed widths; blanks are characters like any other.
    const std::string mixed = repeat(" ", 399) + "\U0001F600" + "\u062A";
    EXPECT_EQ(speech_text_prefix(mixed), repeat(" ", 399) + "\U0001F600");
    EXPECT_EQ(speech_text_prefix(""), "");
}

TEST(SpeechArguments, put_rate_language_and_end_of_options_before_the_text) {
    using V = std::vector<std::string>;
    EXPECT_EQ(speech_arguments("-5 degrees", std::string("fa-IR"), 1.5F), (V{"-r", "50", "-l", "fa", "--", "-5 degrees"}));
    EXPECT_EQ(speech_arguments(" hi ", std::nullopt, std::nullopt), (V{"-r", "0", "--", " hi "}));
    EXPECT_EQ(speech_arguments("x", std::string(""), 0.0F), (V{"-r", "-90", "-l", "", "--", "x"}));
}

// A temporary PATH: "which" always, and a recording "spd-say" when installed. The stub writes
// each argument in brackets, one line per run.
class SpeechTool : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tavlo-speech-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "bin");
        fs::create_symlink("/usr/bin/which", root_ / "bin" / "which");
        log_ = root_ / "argv.log";
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (root_ / "bin").c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    void install_stub(std::string_view interpreter = "/bin/sh") {
        const fs::path tool = root_ / "bin" / "spd-say";
        std::ofstream(tool) << "#!" << interpreter << "\n"
                            << "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" << log_.string() << "'\n"
                            << "printf '\\n' >> '" << log_.string() << "'\n";
        fs::permissions(tool, fs::perms::owner_all);
    }

    std::vector<std::string> log_lines() const { return test_support::read_lines(log_); }
    // The speaking call is not waited for by the command; wait here until it has written.
    std::vector<std::string> wait_for_lines(std::size_t n) const { return test_support::wait_for_lines(log_, n); }

    fs::path root_;
    fs::path log_;
    std::string old_path_;
};

TEST_F(SpeechTool, speak_cancels_then_starts_the_tool_with_the_text_unchanged) {
    install_stub();
    const std::string text = "  -5 \u062F\u0645\u0627  ";
    auto r = tavlo::tts_speak(text, std::string("fa-IR"), 1.125F);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "null");
    const auto lines = wait_for_lines(2);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0], "[-C]");
    EXPECT_EQ(lines[1], "[-r][13][-l][fa][--][" + text + "]");
}

TEST_F(SpeechTool, speak_without_language_passes_no_language_switch) {
    install_stub();
    ASSERT_TRUE(tavlo::tts_speak(repeat("ab", 300), std::nullopt, std::nullopt));
    const auto lines = wait_for_lines(2);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[1], "[-r][0][--][" + repeat("ab", 200) + "]");
}

TEST_F(SpeechTool, blank_text_starts_nothing) {
    install_stub();
    for (std::string_view blank : {"", "   ", "\t\n\u3000\u00A0"}) {
        auto r = tavlo::tts_speak(blank, std::string("fa"), 1.0F);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, "null");
    }
    // A waited-for stop afterwards is the only run of the tool.
    ASSERT_TRUE(tavlo::tts_stop());
    EXPECT_EQ(log_lines(), std::vector<std::string>{"[-C]"});
}

TEST_F(SpeechTool, text_whose_first_400_characters_are_blank_is_not_spoken) {
    install_stub();
    ASSERT_TRUE(tavlo::tts_speak(repeat(" ", 400) + "hidden", std::nullopt, std::nullopt));
    ASSERT_TRUE(tavlo::tts_stop());
    EXPECT_EQ(log_lines(), std::vector<std::string>{"[-C]"});
}

TEST_F(SpeechTool, without_the_tool_speak_fails_and_stop_answers_null) {
    auto spoken = tavlo::tts_speak("hello", std::nullopt, std::nullopt);
    ASSERT_FALSE(spoken);
    EXPECT_EQ(spoken.error(), "no tts backend");
    EXPECT_EQ(tavlo::tts_speak("", std::nullopt, std::nullopt).error(), "no tts backend");
    auto stopped = tavlo::tts_stop();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(*stopped, "null");
    EXPECT_FALSE(tavlo::find_speech_tool());
}

TEST_F(SpeechTool, without_which_there_is_no_tool) {
    install_stub();
    fs::remove(root_ / "bin" / "which");
    EXPECT_FALSE(tavlo::find_speech_tool());
    EXPECT_EQ(tavlo::tts_speak("hello", std::nullopt, std::nullopt).error(), "no tts backend");
}

TEST_F(SpeechTool, stop_runs_the_cancel_call) {
    install_stub();
    EXPECT_EQ(tavlo::find_speech_tool(), std::optional<std::string>("spd-say"));
    auto r = tavlo::tts_stop();
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "null");
    EXPECT_EQ(log_lines(), std::vector<std::string>{"[-C]"});
}

TEST_F(SpeechTool, a_tool_that_cannot_start_gives_the_os_error_and_stop_still_answers_null) {
    // Found by "which", but its interpreter is missing: every start fails with ENOENT.
    install_stub("/nonexistent/interpreter");
    auto r = tavlo::tts_speak("hello", std::nullopt, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
    auto stopped = tavlo::tts_stop();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(*stopped, "null");
}

TEST_F(SpeechTool, nul_in_the_text_fails_after_the_cancel_call) {
    install_stub();
    auto r = tavlo::tts_speak(std::string("a\0b", 3), std::nullopt, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "nul byte found in provided data");
    EXPECT_EQ(log_lines(), std::vector<std::string>{"[-C]"});
    auto lang = tavlo::tts_speak("ab", std::string("f\0a", 3), std::nullopt);
    ASSERT_FALSE(lang);
    EXPECT_EQ(lang.error(), "nul byte found in provided data");
}

// The only test of this binary that asks for the availability: it is worked out once.
TEST_F(SpeechTool, availability_is_worked_out_once_per_process) {
    EXPECT_EQ(tavlo::tts_available().value(), "false");
    install_stub();
    EXPECT_EQ(tavlo::tts_available().value(), "false");
    // The other commands look anew and already find the tool.
    ASSERT_TRUE(tavlo::tts_speak("hi", std::nullopt, std::nullopt));
    EXPECT_EQ(wait_for_lines(2).size(), 2U);
}

}  // namespace
