// Download slots: the installer name check, the Base64 chunk decoder, begin / chunk / cancel
// on real files under a private TMPDIR, and the update's progress payload.
#include "src/downloads/download_commands.hpp"

#include <gtest/gtest.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/glib/gobject_ref.hpp"
#include "src/downloads/base64_chunk.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using tavlo::check_installer_name;
using tavlo::decode_base64_chunk;

std::string decoded_or_failure(std::string_view text) {
    auto bytes = decode_base64_chunk(text);
    if (!bytes) return "failed: " + bytes.error();
    return {reinterpret_cast<const char*>(bytes->bytes().data()), bytes->size()};
}

TEST(InstallerName, is_cleaned_and_checked) {
    const std::string n128 = std::string(124, 'a') + ".deb";
    const std::pair<std::string, std::string> cases[] = {
        {"dir/sub\\My App 1.2.AppImage", "MyApp1.2.AppImage"},
        {"...x.DEB...", "x.DEB"},
        {"setup.exe", "setup.exe"},
        {"Tool.MSI", "Tool.MSI"},
        {"a_b-c.appimage", "a_b-c.appimage"},
        {"../../etc/cron.d/evil.deb", "evil.deb"},
        {"..\\..\\evil.deb", "evil.deb"},
        {"caf\u00e9 \u0627\u067e.deb", "caf.deb"},
        {n128, n128},
        {"x" + n128, "failed: bad installer name"},
        {"setup.exe.zip", "failed: unsupported installer kind"},
        {".exe", "failed: unsupported installer kind"},
        {"\u0641\u0627\u0631\u0633\u06cc", "failed: bad installer name"},
        {"dir/", "failed: bad installer name"},
        {"a/..", "failed: bad installer name"},
        {"", "failed: bad installer name"},
        {"setup.ex", "failed: unsupported installer kind"},
    };
    for (const auto& [name, want] : cases) {
        auto clean = check_installer_name(name);
        EXPECT_EQ(clean ? *clean : "failed: " + clean.error(), want) << name;
    }
}

TEST(Base64Chunk, decodes_the_standard_alphabet_and_stops_at_padding) {
    const std::pair<std::string, std::string> cases[] = {
        {"QUJD", "ABC"},
        {"QU JD\r\n", "ABC"},
        {"\tQ\nU\rJ D", "ABC"},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD=\x01garbage!", "ABC"},
        {"QUJDQUJD", "ABCABC"},
        {"QUJ", "AB"},  // leftover bits are dropped, length is not checked
        {"Q", ""},
        {"", ""},
        {"=QUJD", ""},
        {"+/+/", "\xfb\xff\xbf"},
        {"QUJD\v", "failed: bad base64"},
        {"QUJD\f", "failed: bad base64"},
        {"QUJD-_", "failed: bad base64"},
        {"QU\xc3\xa9JD", "failed: bad base64"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(decoded_or_failure(text), want) << text;
}

TEST(Base64Chunk, matches_a_reference_encoder_with_blanks_anywhere) {
    std::mt19937 random(7);
    for (std::size_t size : {0U, 1U, 2U, 3U, 4U, 5U, 47U, 1000U, 65537U}) {
        std::string raw(size, '\0');
        for (char& c : raw) c = static_cast<char>(random());
        const std::string text =
            platform::glib::GCharPtr(g_base64_encode(reinterpret_cast<const guchar*>(raw.data()), raw.size())).get();
        EXPECT_EQ(decoded_or_failure(text), raw) << size;
        // Blanks at random places move the decoder between its whole-quartet and byte paths.
        std::string spaced;
        for (char c : text) {
            if (random() % 5 == 0) spaced += " \t\r\n"[random() % 4];
            spaced += c;
        }
        EXPECT_EQ(decoded_or_failure(spaced), raw) << size;
    }
}

// The decoder takes runs of alphabet bytes 32 and 4 at a time: a run that ends at any
// offset, before the end, "=", a blank or a bad byte, decodes as byte by byte. The bad bytes
// border the alphabet's ranges.
TEST(Base64Chunk, a_run_of_the_alphabet_may_end_at_any_offset) {
    std::string raw(96, '\0');
    std::mt19937 random(5);
    for (char& c : raw) c = static_cast<char>(random());
    // 128 bytes, no padding
    const std::string text =
        platform::glib::GCharPtr(g_base64_encode(reinterpret_cast<const guchar*>(raw.data()), raw.size())).get();
    for (std::size_t run = 0; run <= text.size(); ++run) {
        const std::string head = text.substr(0, run), tail = text.substr(run);
        const std::string head_bytes = raw.substr(0, run * 6 / 8);
        EXPECT_EQ(decoded_or_failure(head), head_bytes) << run;
        EXPECT_EQ(decoded_or_failure(head + "=" + tail), head_bytes) << run;
        EXPECT_EQ(decoded_or_failure(head + "==\x01" + tail), head_bytes) << run;
        for (char blank : {' ', '\t', '\n', '\r'}) EXPECT_EQ(decoded_or_failure(head + blank + tail), raw) << run;
        for (char bad : {'\0', '\v', '\f', '*', ',', '-', '.', ':', '@', '[', '_', '`', '{', '\x7f', '\x80', '\xc1',
                         '\xe1', '\xff'})
            EXPECT_EQ(decoded_or_failure(head + bad + tail), "failed: bad base64") << run << " " << int{bad};
    }
}

TEST(UpdatePercent, rounds_half_away_from_zero_and_caps) {
    struct Case {
        std::uint64_t received, total;
        std::int32_t percent;
    };
    const Case cases[] = {{1, 3, 33}, {2, 3, 67}, {3, 3, 100}, {1, 200, 1}, {0, 10, 0},
                          {5, 3, 100}, {0, 0, -1}, {9, 0, -1}, {199, 200, 100}, {397, 400, 99}};
    for (const auto& c : cases) EXPECT_EQ(tavlo::update_percent(c.received, c.total), c.percent) << c.received << "/" << c.total;
    EXPECT_EQ(tavlo::update_progress_json({1, 3, 33}), R"({"received":1,"total":3,"percent":33})");
    EXPECT_EQ(tavlo::update_progress_json({18446744073709551615ULL, 0, -1}),
              R"({"received":18446744073709551615,"total":0,"percent":-1})");
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A private TMPDIR for the slot commands.
class DownloadSlots : public ::testing::Test {
protected:
    fs::path morvik_dir() const { return root_ / "tavlo-morvik"; }
    std::string begin(std::string_view name, std::optional<std::uint64_t> total = std::nullopt) {
        auto answer = tavlo::tavlo_morvik_begin(slot_, std::string(name), total);
        return answer ? *answer : "failed: " + answer.error();
    }
    std::string chunk(std::string_view data) {
        auto answer = tavlo::tavlo_morvik_chunk(slot_, std::string(data));
        return answer ? *answer : "failed: " + answer.error();
    }

    test_support::TempDir dir_{"tavlo-downloads-"};
    const fs::path& root_ = dir_.path();
    test_support::ScopedEnv tmpdir_{"TMPDIR", root_.string()};
    tavlo::MorvikSlot slot_;
};

TEST_F(DownloadSlots, begin_creates_a_private_empty_file_and_fills_the_slot) {
    const fs::path file = morvik_dir() / "MyApp1.2.AppImage";
    EXPECT_EQ(begin("dir/My App 1.2.AppImage", 42), "\"" + file.string() + "\"");
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(fs::file_size(file), 0U);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600U);
    ASSERT_EQ(::stat(morvik_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700U);
    EXPECT_EQ(slot_.state().path, file);
    EXPECT_EQ(slot_.state().total, 42U);
    EXPECT_EQ(slot_.state().received, 0U);

    tavlo::UpdateSlot update_slot;
    auto update = tavlo::tavlo_update_begin(update_slot, "u.deb", std::nullopt);
    EXPECT_EQ(update.value_or(""), "\"" + (root_ / "tavlo-update" / "u.deb").string() + "\"");
}

TEST_F(DownloadSlots, refused_names_leave_slot_and_files_alone) {
    ASSERT_EQ(begin("first.deb", 9), "\"" + (morvik_dir() / "first.deb").string() + "\"");
    EXPECT_EQ(chunk("QUJD"), "3");
    EXPECT_EQ(begin("setup.exe.zip"), "failed: unsupported installer kind");
    EXPECT_EQ(begin("\u0641\u0627"), "failed: bad installer name");
    EXPECT_EQ(slot_.state().path, morvik_dir() / "first.deb");
    EXPECT_EQ(slot_.state().total, 9U);
    EXPECT_EQ(slot_.state().received, 3U);
    EXPECT_EQ(read_file(morvik_dir() / "first.deb"), "ABC");
}

TEST_F(DownloadSlots, chunks_append_in_order_and_count_received) {
    ASSERT_NE(begin("a.deb").find("a.deb"), std::string::npos);
    EXPECT_EQ(chunk("QUJD"), "3");
    EXPECT_EQ(chunk("REVG\r\n"), "6");
    EXPECT_EQ(chunk(""), "6");
    EXPECT_EQ(chunk("R0g="), "8");
    EXPECT_EQ(chunk("QUJD\v"), "failed: bad base64");
    EXPECT_EQ(read_file(morvik_dir() / "a.deb"), "ABCDEFGH");
    EXPECT_EQ(slot_.state().received, 8U);
}

TEST_F(DownloadSlots, a_chunk_without_a_download_is_refused) {
    EXPECT_EQ(chunk("QUJD"), "failed: no download in progress");
    EXPECT_EQ(chunk("QUJD\v"), "failed: bad base64");  // decoded before the slot is looked at
    EXPECT_FALSE(fs::exists(morvik_dir()));
}

TEST_F(DownloadSlots, a_chunk_after_the_file_vanished_does_not_create_it) {
    ASSERT_NE(begin("a.deb").find("a.deb"), std::string::npos);
    EXPECT_EQ(chunk("QUJD"), "3");
    fs::remove(morvik_dir() / "a.deb");
    EXPECT_EQ(chunk("QUJD"), "failed: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(morvik_dir() / "a.deb"));
    EXPECT_EQ(slot_.state().path, morvik_dir() / "a.deb");
    EXPECT_EQ(slot_.state().received, 3U);
}

TEST_F(DownloadSlots, a_second_begin_replaces_the_pending_download) {
    ASSERT_NE(begin("a.deb", 10).find("a.deb"), std::string::npos);
    EXPECT_EQ(chunk("QUJD"), "3");
    ASSERT_NE(begin("b.deb").find("b.deb"), std::string::npos);
    EXPECT_EQ(read_file(morvik_dir() / "a.deb"), "ABC");  // the old file stays
    EXPECT_EQ(slot_.state().total, 0U);
    EXPECT_EQ(chunk("REVG"), "3");
    ASSERT_NE(begin("a.deb").find("a.deb"), std::string::npos);
    EXPECT_EQ(read_file(morvik_dir() / "a.deb"), "");  // same name: emptied
    EXPECT_EQ(slot_.state().received, 0U);
    EXPECT_EQ(read_file(morvik_dir() / "b.deb"), "DEF");
}

TEST_F(DownloadSlots, cancel_removes_the_file_and_empties_the_slot) {
    EXPECT_EQ(tavlo::tavlo_morvik_cancel(slot_).value_or("?"), "null");  // empty slot
    ASSERT_NE(begin("a.deb", 10).find("a.deb"), std::string::npos);
    EXPECT_EQ(chunk("QUJD"), "3");
    EXPECT_EQ(tavlo::tavlo_morvik_cancel(slot_).value_or("?"), "null");
    EXPECT_FALSE(fs::exists(morvik_dir() / "a.deb"));
    EXPECT_FALSE(slot_.state().path);
    EXPECT_EQ(slot_.state().total, 0U);
    EXPECT_EQ(slot_.state().received, 0U);
    EXPECT_EQ(chunk("QUJD"), "failed: no download in progress");
}

TEST_F(DownloadSlots, a_planted_link_is_replaced_not_written_through) {
    fs::create_directories(morvik_dir());
    const fs::path victim = root_ / "victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, morvik_dir() / "a.deb");
    fs::permissions(morvik_dir(), fs::perms::all);
    ASSERT_NE(begin("a.deb").find("a.deb"), std::string::npos);
    EXPECT_EQ(chunk("QUJD"), "3");
    EXPECT_FALSE(fs::is_symlink(morvik_dir() / "a.deb"));
    EXPECT_EQ(read_file(morvik_dir() / "a.deb"), "ABC");
    EXPECT_EQ(read_file(victim), "keep");
    EXPECT_EQ(fs::status(morvik_dir()).permissions(), fs::perms::owner_all);
}

TEST_F(DownloadSlots, a_download_directory_that_cannot_be_made_is_the_os_text) {
    std::ofstream(morvik_dir()) << "a file";
    EXPECT_EQ(begin("a.deb"), "failed: Not a directory (os error 20)");
    EXPECT_FALSE(slot_.state().path);
}

}  // namespace
