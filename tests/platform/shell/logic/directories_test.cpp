/*
 * Checks which folder resolve_directory answers for each kind, given the environment variables,
 * the user-dirs.dirs file and the account's home. The fixture first points HOME into a temporary
 * folder and clears the other variables, and each test then changes what it needs. Answers and
 * refusals are compared as strings through folder().
 */
#include "platform/shell/directories.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using platform::shell::directory_kinds;
using platform::shell::resolve_directory;
using test_support::ScopedEnv;
using test_support::TempDir;

constexpr std::string_view kId = "org.example.paths";

// A session with a fresh home and none of the variables set; a case adds its own.
class Directories : public testing::Test {
protected:
    // The order of these members matters: home is computed from temp, so temp must come first, and
    // env comes last so that its entries are destroyed before the temporary folder is.
    TempDir temp;
    const std::string home = temp.path().string() + "/h\u00f6me";
    // A list builds each entry in place and does not move it when more are added, so ScopedEnv
    // need not be movable.
    std::list<ScopedEnv> env;

    void SetUp() override {
        // The home folder is only named here and not created. The default paths are therefore
        // expected even though nothing exists under it.
        env.emplace_back("HOME", home);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                 "XDG_RUNTIME_DIR", "TMPDIR"}) {
            env.emplace_back(name, std::nullopt);
        }
    }
    void set(const std::string& name, std::optional<std::string> value) { env.emplace_back(name, std::move(value)); }
    void write_user_dirs(const std::string& config_home, const std::string& text) {
        // An output stream does not create missing folders, so this comes first. The stream is a
        // temporary and closes at the end of its statement, which puts the text on disk before a
        // lookup follows.
        std::filesystem::create_directories(config_home);
        std::ofstream(config_home + "/user-dirs.dirs") << text;
    }
    // The folder, or "refused: " and the text.
    std::string folder(std::string_view kind, std::string_view id = kId) {
        auto found = resolve_directory(kind, id);
        return found ? *found : "refused: " + found.error();
    }
};

TEST_F(Directories, defaults_under_the_home_folder) {
    const std::string h = home;
    // The app kinds add the identifier to their base folder, and app_log also adds "logs" below
    // the state folder. "runtime" is left out because it has no default.
    const std::pair<std::string_view, std::string> cases[] = {
        {"home", h},
        {"config", h + "/.config"},
        {"data", h + "/.local/share"},
        {"local_data", h + "/.local/share"},
        {"cache", h + "/.cache"},
        {"state", h + "/.local/state"},
        {"executable", h + "/.local/bin"},
        {"font", h + "/.local/share/fonts"},
        {"temp", "/tmp"},
        {"desktop", h + "/Desktop"},
        {"documents", h + "/Documents"},
        {"downloads", h + "/Downloads"},
        {"music", h + "/Music"},
        {"pictures", h + "/Pictures"},
        {"public", h + "/Public"},
        {"templates", h + "/Templates"},
        {"videos", h + "/Videos"},
        {"app_config", h + "/.config/org.example.paths"},
        {"app_data", h + "/.local/share/org.example.paths"},
        {"app_local_data", h + "/.local/share/org.example.paths"},
        {"app_cache", h + "/.cache/org.example.paths"},
        {"app_log", h + "/.local/state/org.example.paths/logs"},
    };
    for (const auto& [kind, wanted] : cases) EXPECT_EQ(folder(kind), wanted) << kind;
}

TEST_F(Directories, absolute_variables_count_and_others_fall_back_to_the_defaults) {
    struct Case {
        std::string variable, value;
        std::string_view kind;
        std::string wanted;
    };
    // Trailing slashes are cut before anything is appended: "/d//" gives "/d/fonts", and a HOME of
    // "/" gives "/Music" with a single slash. Relative values count as if they were not set. For
    // "runtime" there is nothing to fall back to, so the same situation is a refusal.
    const Case cases[] = {
        {"XDG_CONFIG_HOME", "/cfg/", "config", "/cfg"},
        {"XDG_CONFIG_HOME", "/cfg", "app_config", "/cfg/org.example.paths"},
        {"XDG_DATA_HOME", "/d//", "font", "/d/fonts"},
        {"XDG_DATA_HOME", "/d", "app_data", "/d/org.example.paths"},
        {"XDG_CACHE_HOME", "/c", "app_cache", "/c/org.example.paths"},
        {"XDG_STATE_HOME", "/s", "app_log", "/s/org.example.paths/logs"},
        {"XDG_RUNTIME_DIR", "/run/user/7", "runtime", "/run/user/7"},
        {"TMPDIR", "/var/tmp/", "temp", "/var/tmp"},
        {"XDG_DATA_HOME", "relative/data", "data", home + "/.local/share"},
        {"XDG_CONFIG_HOME", "", "config", home + "/.config"},
        {"TMPDIR", "tmp", "temp", "/tmp"},
        {"HOME", home + "/", "cache", home + "/.cache"},
        {"HOME", "/", "music", "/Music"},
        {"XDG_RUNTIME_DIR", "run", "runtime",
         "refused: no `runtime` folder: XDG_RUNTIME_DIR is not an absolute path"},
    };
    for (const auto& c : cases) {
        // Lives for one round of the loop, so a case changes just its own variable on top of the
        // fixture's settings. After the loop XDG_RUNTIME_DIR is unset again, and its refusal has
        // the same wording as for a relative path.
        ScopedEnv changed(c.variable, c.value);
        EXPECT_EQ(folder(c.kind), c.wanted) << c.variable << "=" << c.value;
    }
    EXPECT_EQ(folder("runtime"), "refused: no `runtime` folder: XDG_RUNTIME_DIR is not an absolute path");
}

TEST_F(Directories, user_dirs_file_names_the_user_folders) {
    write_user_dirs(home + "/.config", R"(# written by the desktop
XDG_DOCUMENTS_DIR="$HOME/Документы"
XDG_DOWNLOAD_DIR="/srv/downloads/"
XDG_PICTURES_DIR="$HOME"
  XDG_MUSIC_DIR="$HOME/Old"
XDG_MUSIC_DIR="$HOME/My \"Music\" \$x"
XDG_VIDEOS_DIR="relative/videos"
XDG_DESKTOP_DIR=$HOME/Desk
XDG_PUBLICSHARE_DIR="$HOMEless"
#XDG_TEMPLATES_DIR="/commented"
)");
    // $HOME counts only as a whole name, so "$HOMEless" leaves the default in place. Leading
    // spaces and missing quotes are accepted, \" and \$ lose their backslash, and a commented line
    // has no effect.
    const std::pair<std::string_view, std::string> cases[] = {
        {"documents", home + "/Документы"},
        {"downloads", "/srv/downloads"},
        {"pictures", home},
        {"music", home + "/My \"Music\" $x"},  // the last line counts
        {"videos", home + "/Videos"},          // not absolute: the default
        {"desktop", home + "/Desk"},
        {"public", home + "/Public"},
        {"templates", home + "/Templates"},
    };
    for (const auto& [kind, wanted] : cases) EXPECT_EQ(folder(kind), wanted) << kind;
}

TEST_F(Directories, user_dirs_file_is_read_from_the_config_folder_that_counts) {
    const std::string config = temp.path().string() + "/cfg";
    write_user_dirs(home + "/.config", "XDG_DOCUMENTS_DIR=\"/from/home/config\"\n");
    write_user_dirs(config, "XDG_DOCUMENTS_DIR=\"/from/xdg/config\"\n");
    // The first lookup uses the file under the home folder. After the variable changes, the second
    // must find the other file, so an earlier answer may not be kept.
    EXPECT_EQ(folder("documents"), "/from/home/config");
    set("XDG_CONFIG_HOME", config);
    EXPECT_EQ(folder("documents"), "/from/xdg/config");
}

TEST_F(Directories, refusals_name_the_kind) {
    // Kind names are compared exactly, so a capital letter or a trailing space makes them unknown.
    // "resource" is a known kind and gets a different refusal.
    EXPECT_EQ(folder("resource"), "refused: no `resource` folder on this desktop");
    EXPECT_EQ(folder("Documents"), "refused: unknown directory `Documents`");
    EXPECT_EQ(folder("documents "), "refused: unknown directory `documents `");
    EXPECT_EQ(folder(""), "refused: unknown directory ``");
    EXPECT_EQ(folder("app_data", ""), "refused: the program has no identifier");
}

TEST_F(Directories, without_home_the_account_home_is_used) {
    set("HOME", std::nullopt);
    // The record belongs to the C library: it must not be freed, and a later getpwuid call may
    // overwrite it.
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(folder("data"), std::string(account->pw_dir) + "/.local/share");
    set("HOME", "relative");
    EXPECT_EQ(folder("home"), account->pw_dir);
}

TEST_F(Directories, every_kind_answers_an_absolute_folder_or_a_refusal) {
    set("XDG_RUNTIME_DIR", "/run/user/7");
    // Walks the list the code itself publishes, so a newly added kind is covered without a change
    // here. XDG_RUNTIME_DIR has to be set first, or "runtime" would be refused.
    for (const auto kind : directory_kinds()) {
        const auto found = resolve_directory(kind, kId);
        if (kind == "resource") {
            EXPECT_FALSE(found) << kind;
        } else {
            ASSERT_TRUE(found) << kind << ": " << found.error();
            // The root folder "/" is the one answer that may end in a slash.
            EXPECT_TRUE(found->starts_with('/') && (found->size() == 1 || !found->ends_with('/'))) << *found;
        }
    }
}

}  // namespace
