/*
 * Feeds literal paths to the shell's path functions and compares the returned text exactly. Three
 * of the four tests walk a table, so a new case is one more row, and a failure prints its path or
 * parts in quotes. The base directory for path_resolve is passed in, so the expected results do
 * not depend on where the test runs.
 */
#include "platform/shell/path_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform::shell;

TEST(PathText, names_and_endings_of_one_path) {
    struct Case {
        std::string path, basename, dirname, extname;
        bool absolute;
    };
    // Slashes at the end do not count: `/a/b/` has the name `b` and the directory `/a`. The ending
    // starts at the last dot, but dots that lead the name start none: `.profile` has no ending,
    // `.profile.bak` has `.bak`.
    const Case cases[] = {
        {"", "", ".", "", false},
        {".", ".", ".", "", false},
        {"..", "..", ".", "", false},
        {"...", "...", ".", "", false},
        {"/", "", "/", "", true},
        {"//", "", "/", "", true},
        {"a", "a", ".", "", false},
        {"a/", "a", ".", "", false},
        {"/a", "a", "/", "", true},
        {"//a", "a", "/", "", true},
        {"/a/b", "b", "/a", "", true},
        {"/a/b/", "b", "/a", "", true},
        {"a//b//", "b", "a", "", false},
        {"a/b//c/", "c", "a/b", "", false},
        {"./a.b", "a.b", ".", ".b", false},
        {"a.", "a.", ".", ".", false},
        {"a.b.c", "a.b.c", ".", ".c", false},
        {".profile", ".profile", ".", "", false},
        {".profile.bak", ".profile.bak", ".", ".bak", false},
        {"..a.b", "..a.b", ".", ".b", false},
        {"dir.d/", "dir.d", ".", ".d", false},
        {"a.b/c", "c", "a.b", "", false},
        {" /a", "a", " ", "", false},
        {"/tmp/\u00dcn\u00ef/\u0444\u0430\u0439\u043b.tar.gz", "\u0444\u0430\u0439\u043b.tar.gz", "/tmp/\u00dcn\u00ef",
         ".gz", true},
        {"\u0444\u0430\u0439\u043b.\u0442\u0445\u0442", "\u0444\u0430\u0439\u043b.\u0442\u0445\u0442", ".",
         ".\u0442\u0445\u0442", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_basename(c.path), c.basename) << '"' << c.path << '"';
        EXPECT_EQ(path_dirname(c.path), c.dirname) << '"' << c.path << '"';
        EXPECT_EQ(path_extname(c.path), c.extname) << '"' << c.path << '"';
        EXPECT_EQ(path_is_absolute(c.path), c.absolute) << '"' << c.path << '"';
    }
}

// The ending is matched as plain text, so `txt` without its dot leaves `b.`; a slash at the end
// goes before the cut.
TEST(PathText, basename_cuts_a_given_ending_unless_it_is_the_whole_name) {
    EXPECT_EQ(path_basename("a/b.txt", ".txt"), "b");
    EXPECT_EQ(path_basename("a/b.txt/", ".txt"), "b");
    EXPECT_EQ(path_basename("b.txt", "txt"), "b.");
    EXPECT_EQ(path_basename(".txt", ".txt"), ".txt");
    EXPECT_EQ(path_basename("b.txt", ".md"), "b.txt");
    EXPECT_EQ(path_basename("/", "/"), "");
}

TEST(PathText, normalize_collapses_slashes_dots_and_parent_names) {
    // In `a/b/../../..` two parents cancel `b` and `a` and the third stays as `..`; at a root, as
    // in `/../a`, it is dropped. One closing slash is kept, but a path that cancels out is `.`
    // even with one.
    const std::pair<std::string, std::string> cases[] = {
        {"", "."},
        {".", "."},
        {"./", "."},
        {"..", ".."},
        {"../", "../"},
        {"/", "/"},
        {"//", "/"},
        {"///a//b///", "/a/b/"},
        {"a/./b", "a/b"},
        {"a/../b", "b"},
        {"a/..", "."},
        {"a/../", "."},
        {"/..", "/"},
        {"/../a", "/a"},
        {"../../a/..", "../.."},
        {"a/b/../../..", ".."},
        {"a/b/", "a/b/"},
        {"a/...", "a/..."},
        {"/\u00dcn\u00ef/./\u0444\u0430\u0439\u043b/../x", "/\u00dcn\u00ef/x"},
    };
    for (const auto& [path, normal] : cases) EXPECT_EQ(path_normalize(path), normal) << '"' << path << '"';
}

TEST(PathText, join_and_resolve_of_parts) {
    using Parts = std::vector<std::string>;
    struct Case {
        Parts parts;
        std::string joined, resolved;
    };
    const std::string cwd = "/home/u";
    // Joining {a, /b, c} only glues the parts, `a/b/c`, while resolving starts again at the
    // absolute part, `/b/c`. Resolving also drops a closing slash that joining keeps.
    const Case cases[] = {
        {{}, ".", "/home/u"},
        {{""}, ".", "/home/u"},
        {{"", ""}, ".", "/home/u"},
        {{"a", "b"}, "a/b", "/home/u/a/b"},
        {{"/a", "b/", "c"}, "/a/b/c", "/a/b/c"},
        {{"a", "/b", "c"}, "a/b/c", "/b/c"},
        {{"a/", "../b/"}, "b/", "/home/u/b"},
        {{"/a/", "b/"}, "/a/b/", "/a/b"},
        {{".."}, "..", "/home"},
        {{"/", "..", ".."}, "/", "/"},
        {{"a", "", "b/."}, "a/b", "/home/u/a/b"},
        {{"\u00dcn\u00ef", "\u0444\u0430\u0439\u043b"}, "\u00dcn\u00ef/\u0444\u0430\u0439\u043b",
         "/home/u/\u00dcn\u00ef/\u0444\u0430\u0439\u043b"},
    };
    for (const auto& c : cases) {
        std::string shown;
        // Quotes make empty parts visible in a failure message.
        for (const auto& part : c.parts) shown += '"' + part + "\" ";
        EXPECT_EQ(path_join(c.parts), c.joined) << shown;
        EXPECT_EQ(path_resolve(c.parts, cwd), c.resolved) << shown;
    }
    // A base that already ends in a slash must not give `//a`.
    EXPECT_EQ(path_resolve(std::vector<std::string>{"a"}, "/"), "/a");
}

}  // namespace
