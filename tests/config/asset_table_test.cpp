#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <string>

#include "config/app_config.hpp"

namespace {

std::string placeholder_page() {
    std::ifstream in(TAVLO_PLACEHOLDER_PAGE, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AssetTable, stored_page_is_the_compressed_placeholder) {
    const auto table = tavlo::config::embedded_assets();
    ASSERT_EQ(table.pages.size(), 1u);
    const auto& [path, stored] = *table.pages.begin();
    EXPECT_EQ(path, "/index.html");
    const std::string page = placeholder_page();
    ASSERT_FALSE(page.empty());
    EXPECT_LT(stored.size(), page.size());
    EXPECT_EQ(table.find("/index.html"), page);
}

TEST(AssetTable, every_own_scheme_path_answers_the_placeholder) {
    const auto table = tavlo::config::embedded_assets();
    const std::string page = placeholder_page();
    for (const char* path : {"", "/", "/index.html", "/index", "index", "/a/b/", "/nothing.css", "//"}) {
        EXPECT_EQ(table.lookup(path), page) << path;
    }
}

// A table of two pages shows the order of the lookup's candidates.
TEST(AssetTable, lookup_tries_path_then_html_then_index_then_root) {
    std::deque<std::vector<std::uint8_t>> storage;  // the table's spans point into it
    auto compressed = [&storage](std::string_view text) {
        auto& out = storage.emplace_back(BrotliEncoderMaxCompressedSize(text.size()) + 16);
        std::size_t size = out.size();
        EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                          reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                          out.data()));
        out.resize(size);
        return std::span<const std::uint8_t>(out);
    };
    platform::shell::AssetTable table;
    table.pages = {{"/index.html", compressed("root")},
                   {"/a", compressed("a")},
                   {"/a.html", compressed("a.html")},
                   {"/b.html", compressed("b.html")},
                   {"/c/index.html", compressed("c index")}};
    const std::pair<const char*, const char*> cases[] = {
        {"/a", "a"},       {"/a/", "a"},       {"a", "a"},
        {"/b", "b.html"},  {"/c", "c index"},  {"/c/", "c index"},
        {"/d", "root"},    {"", "root"},       {"/", "root"},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(table.lookup(path), want) << path;
    EXPECT_EQ(table.find("/d"), std::nullopt);
}

TEST(AssetTable, corrupt_stored_bytes_find_nothing) {
    static const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0x00, 0x13};
    platform::shell::AssetTable table;
    table.pages = {{"/index.html", std::span<const std::uint8_t>(garbage)}};
    EXPECT_EQ(table.find("/index.html"), std::nullopt);
}

TEST(AssetTable, csp_hashes_are_global_then_page) {
    platform::shell::AssetTable table;
    table.global_csp_hashes = {"g"};
    table.page_csp_hashes = {{"/index.html", {"p1", "p2"}}};
    EXPECT_EQ(table.csp_hashes("/index.html"), (std::vector<std::string>{"g", "p1", "p2"}));
    EXPECT_EQ(table.csp_hashes("/other"), (std::vector<std::string>{"g"}));
    EXPECT_TRUE(tavlo::config::embedded_assets().csp_hashes("/index.html").empty());
}

}  // namespace
