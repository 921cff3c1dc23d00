// What the shell does without a display: the asset table's lookup, the data folder
// rule and the channel's message layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/shell/config.hpp"
#include "platform/shell/data_folder.hpp"
#include "platform/shell/extension/channel_format.hpp"
#include "tests/support/shell_harness.hpp"

namespace {

using platform::shell::AssetTable;

using shell_test::brotli_compress;

// Each test gets a fresh table whose bytes are compressed from the plain texts here, so an
// expected answer and its stored form cannot drift apart.
class AssetTableLookup : public testing::Test {
protected:
    const std::string index_page = "<!doctype html>\n<!-- placeholder -->\n<html><body></body></html>\n";
    const std::vector<std::uint8_t> index = brotli_compress(index_page);
    const std::vector<std::uint8_t> about = brotli_compress("about");
    const std::vector<std::uint8_t> docs = brotli_compress("docs");
    const std::vector<std::uint8_t> broken = {0x1b, 0xff, 0xff};
    // Must stay below the byte vectors: members are initialised in declaration order, and
    // make_table() reads all four. Declared above them, it would read vectors that do not exist
    // yet.
    AssetTable table = make_table();

    AssetTable make_table() const {
        AssetTable made;
        made.pages = {{"/index.html", index}, {"/about.html", about}, {"/docs/index.html", docs}, {"/broken.js", broken}};
        return made;
    }
};

TEST_F(AssetTableLookup, every_unknown_path_answers_the_index_page_decompressed) {
    // The paths reach the index page in two ways: "/index" and "index.html" lead to the stored
    // "/index.html", while "/nothing.css" and "/a/b/" match no entry and fall back to it.
    for (const char* path : {"/", "", "/index.html", "/index", "/a/b/", "/nothing.css", "index.html"}) {
        EXPECT_EQ(table.lookup(path), index_page) << path;
    }
}

TEST_F(AssetTableLookup, a_path_is_tried_as_itself_then_as_page_then_as_folder) {
    EXPECT_EQ(table.resolve("/about"), "/about.html");
    EXPECT_EQ(table.resolve("about.html"), "/about.html");
    EXPECT_EQ(table.resolve("/docs/"), "/docs/index.html");
    // Neither "/docs" nor "/docs.html" is stored, so the third try, "/docs/index.html", supplies
    // the text.
    EXPECT_EQ(table.lookup("/docs"), "docs");
}

// find() has no fallback to the index page, unlike lookup(). In an empty table lookup() has no
// index page to fall back on either, so it also gives nothing.
TEST_F(AssetTableLookup, stored_bytes_that_do_not_decompress_give_nothing) {
    EXPECT_EQ(table.find("/broken.js"), std::nullopt);
    EXPECT_EQ(table.find("/missing.html"), std::nullopt);
    EXPECT_EQ(AssetTable{}.lookup("/"), std::nullopt);
}

TEST(DataFolder, data_home_is_used_only_when_absolute) {
    struct Case {
        const char* data_home;  // nullptr: unset
        std::string wanted;
    };
    const std::string home_share = "/home/someone/.local/share/io.example.app";
    const Case cases[] = {
        {"/tmp/d", "/tmp/d/io.example.app"},
        {"/tmp/d/", "/tmp/d/io.example.app"},
        {nullptr, home_share},
        {"", home_share},
        {"d", home_share},
    };
    // The values are copied into strings before the first setenv, which may invalidate what getenv
    // returned. Afterwards the two pointers serve only to tell an unset variable from an empty
    // one.
    const char* saved_home = std::getenv("HOME");
    const char* saved_data = std::getenv("XDG_DATA_HOME");
    const std::string home = saved_home ? saved_home : "", data = saved_data ? saved_data : "";
    setenv("HOME", "/home/someone", 1);
    for (const auto& c : cases) {
        if (c.data_home) {
            setenv("XDG_DATA_HOME", c.data_home, 1);
        } else {
            // Unset and empty are separate cases, yet both must lead to the folder under HOME.
            unsetenv("XDG_DATA_HOME");
        }
        EXPECT_EQ(platform::shell::data_folder_for("io.example.app"), c.wanted) << (c.data_home ? c.data_home : "unset");
    }
    // The environment belongs to the whole process, so later tests would see the changed values.
    // The checks above are EXPECT, which does not return early, so this restore is reached after a
    // mismatch too.
    saved_home ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
    saved_data ? setenv("XDG_DATA_HOME", data.c_str(), 1) : unsetenv("XDG_DATA_HOME");
}

namespace channel = platform::shell::channel;

using channel::invoke_message;

TEST(ChannelFormat, an_invoke_message_reads_back_whole) {
    using namespace std::string_literals;
    // A page's command name may hold nuls; each must survive.
    for (const std::string& command : {"plugin:app|name"s, "tts_stop\0x"s, "\0"s, ""s}) {
        const std::string message = invoke_message("{\"a\":1}", command, "https://x.example/p?q", 3);
        // The message needs a name of its own because the padding check below reads past the end
        // of view->args, which must still be inside a live buffer.
        const auto view = channel::read_invoke(message.data(), message.size());
        ASSERT_TRUE(view) << command;
        EXPECT_EQ(view->args, "{\"a\":1}");
        EXPECT_EQ(view->command, command);
        EXPECT_EQ(view->address, "https://x.example/p?q");
        EXPECT_EQ(view->flags, 3);
        // The reader's padding follows the arguments.
        EXPECT_EQ(std::string_view(view->args.data() + view->args.size(), channel::kArgsPadding),
                  std::string(channel::kArgsPadding, '\0'));
    }
}

TEST(ChannelFormat, malformed_messages_are_refused) {
    const std::string good = invoke_message("[]", "cmd", "shell://localhost/", 0);
    std::string long_args = good;
    // The three edits hit length bytes near the end of the message: the arguments claim 127 bytes
    // instead of 2, the command 4 instead of 3, the address 1 instead of 18. Each then disagrees
    // with the real size.
    long_args[long_args.size() - 4] = '\x7f';
    std::string long_command = good;
    long_command[long_command.size() - 12] = '\x04';
    std::string short_address = good;
    short_address[short_address.size() - 8] = '\x01';
    for (const std::string& bad : {std::string(), good.substr(0, 20), good.substr(1), good + '\0', long_args,
                                   long_command, short_address}) {
        EXPECT_FALSE(channel::read_invoke(bad.data(), bad.size()));
    }
    // An empty std::string still has a non-null data(), so the null pointer needs its own check.
    EXPECT_FALSE(channel::read_invoke(nullptr, 0));
}

TEST(ChannelFormat, an_event_message_keeps_the_whole_name) {
    using namespace std::string_literals;
    for (const std::string& event : {"tick"s, "tick\0x"s, ""s}) {
        const std::string message = channel::event_message(event, "{\"n\":1}");
        const auto view = channel::read_event(message.data(), message.size());
        ASSERT_TRUE(view) << event;
        EXPECT_EQ(view->event, event);
        EXPECT_EQ(view->payload, "{\"n\":1}");
    }
    const std::string good = channel::event_message("tick", "1");
    std::string long_name = good;
    // The name now claims 6 bytes, more than "tick" and the payload "1" have together.
    long_name[long_name.size() - 4] = '\x06';
    for (const std::string& bad : {std::string(), good.substr(0, 3), long_name}) {
        EXPECT_FALSE(channel::read_event(bad.data(), bad.size()));
    }
    EXPECT_FALSE(channel::read_event(nullptr, 0));
}

}  // namespace
