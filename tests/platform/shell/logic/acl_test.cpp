/*
 * Follows command permissions from their names to the final decision. Each resolving test feeds a
 * manifest and a capability to resolve_allow_list, and the admission tests compile the resulting
 * list into an AccessCheck and ask it about a command, a window label, a webview label and a
 * calling origin. The fixtures return fresh values on each call, so a test can alter its own
 * manifest or capability without touching another test.
 */
#include "platform/shell/acl.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform::shell;

// A small manifest: two own commands, a plugin with a default set of one of its two
// commands, and "core" whose default set names the plugin's.
ManifestEntry entry_of(std::initializer_list<std::string_view> commands) {
    // Gives each command a pair of permissions, one that allows it and one that denies it, keyed
    // by their own names. The default set stays unset here; callers add one where a test needs it.
    ManifestEntry e;
    for (const auto c : commands) {
        const std::string allow = allow_permission_name(c);
        const std::string deny = deny_permission_name(c);
        // The braces fill the name, the allowed commands and the denied commands, in that order.
        // The command keeps its underscores inside the list: "allow-tts-speak" holds "tts_speak",
        // which is the spelling calls are checked against.
        e.permissions[allow] = {allow, {std::string(c)}, {}};
        e.permissions[deny] = {deny, {}, {std::string(c)}};
    }
    return e;
}

// The entry key decides how a command appears in the resolved list: those under "__app-acl__" keep
// their bare name, while "title" under "core:window" becomes "plugin:window|title". "core" has no
// commands of its own, so "core:default" reaches "title" through "core:window:default" and then
// "allow-title".
AccessManifest manifest() {
    AccessManifest m;
    m["__app-acl__"] = entry_of({"tts_speak", "tavlo_window_ctl", "feso_devtools"});
    ManifestEntry window = entry_of({"title", "set_size"});
    window.default_set = PermissionGroup{"default", "", {"allow-title"}};
    m["core:window"] = window;
    ManifestEntry core;
    core.default_set = PermissionGroup{"default", "", {"core:window:default"}};
    m["core"] = core;
    return m;
}

// Permissions without a prefix are looked up among the program's own commands; "core:default" goes
// through the groups. The order of remote_urls matters to the tests, because the grants are
// compared by position.
Capability capability() {
    Capability c;
    c.windows = {"main", "tavlo-battle-*", "private-*"};
    c.local = true;
    c.remote_urls = {"https://app.tavlo.ir", "https://www.tavlo.ir", "https://*.tavlo.ir"};
    c.permissions = {"core:default", "allow-tts-speak", "allow-tavlo-window-ctl", "allow-feso-devtools"};
    return c;
}

// Builds the origin of a remote page. The check on the parse is EXPECT, since gtest's ASSERT
// macros need a function that returns void; a bad address marks the test as failed and yields a
// remote origin without an address.
CallOrigin remote(std::string_view address) {
    auto url = platform::url::parse(address);
    EXPECT_TRUE(url.has_value()) << address;
    return CallOrigin{false, url ? std::optional(*url) : std::nullopt};
}

TEST(Acl, permission_names_write_underscores_as_dashes) {
    EXPECT_EQ(allow_permission_name("tavlo_window_ctl"), "allow-tavlo-window-ctl");
    EXPECT_EQ(deny_permission_name("tavlo_window_ctl"), "deny-tavlo-window-ctl");
    EXPECT_EQ(allow_permission_name("title"), "allow-title");
}

TEST(Acl, allow_list_expands_groups_and_gives_every_key_the_same_grants) {
    const auto list = resolve_allow_list(manifest(), capability());
    ASSERT_TRUE(list.has_value()) << list.error();
    std::vector<std::string> keys;
    for (const auto& [key, grants] : list->allowed) {
        keys.push_back(key);
        // One local grant comes first, followed by one for each of the three remote addresses,
        // which makes four. A wrong size must stop the test here, because the next lines index the
        // vector.
        ASSERT_EQ(grants.size(), 4u) << key;
        EXPECT_TRUE(grants[0].local);
        EXPECT_EQ(grants[1].pattern_text, "https://app.tavlo.ir");
        EXPECT_EQ(grants[2].pattern_text, "https://www.tavlo.ir");
        EXPECT_EQ(grants[3].pattern_text, "https://*.tavlo.ir");
        for (const auto& g : grants) {
            EXPECT_EQ(g.window_patterns, capability().windows);
            EXPECT_TRUE(g.webview_patterns.empty());
        }
    }
    // Iterating the list must give the keys in ascending order. "plugin:window|set_size" is absent
    // because the window's default set names "allow-title" alone.
    EXPECT_EQ(keys, (std::vector<std::string>{"feso_devtools", "plugin:window|title", "tavlo_window_ctl", "tts_speak"}));
    EXPECT_TRUE(list->denied.empty());
    EXPECT_TRUE(list->has_app_manifest);
}

TEST(Acl, unknown_permissions_fail_and_group_cycles_end) {
    Capability c = capability();
    c.permissions.push_back("allow-no-such-command");
    EXPECT_FALSE(resolve_allow_list(manifest(), c).has_value());
    c.permissions = {"core:nowhere:default"};
    EXPECT_FALSE(resolve_allow_list(manifest(), c).has_value());

    AccessManifest m = manifest();
    // The group names itself and one real permission. Expansion has to stop at the repeated name
    // and still collect the other member, so the result is the single command set_size, not an
    // error or an endless walk.
    m["core:window"].groups["loop"] = PermissionGroup{"loop", "", {"core:window:loop", "allow-set-size"}};
    c.permissions = {"core:window:loop"};
    const auto list = resolve_allow_list(m, c);
    ASSERT_TRUE(list.has_value()) << list.error();
    ASSERT_EQ(list->allowed.size(), 1u);
    EXPECT_EQ(list->allowed.begin()->first, "plugin:window|set_size");
}

TEST(Acl, label_globs_match_the_whole_label) {
    struct Case {
        std::string_view pattern, label;
        bool match;
    };
    // A star stands for any run of characters, including none: "tavlo-battle-*" takes
    // "tavlo-battle-" but not "tavlo-battle", which lacks the dash. Text outside the stars must
    // match exactly and in the same case, and a question mark is no wildcard.
    const Case cases[] = {
        {"main", "main", true},          {"main", "Main", false},
        {"main", "main2", false},        {"main", "mai", false},
        {"main", "", false},             {"tavlo-battle-*", "tavlo-battle-7", true},
        {"tavlo-battle-*", "tavlo-battle-", true},
        {"tavlo-battle-*", "tavlo-battle", false},
        {"tavlo-battle-*", "xtavlo-battle-1", false},
        {"private-*", "private-x", true}, {"tavlo-*", "tavlo-game", true},
        {"*", "", true},                 {"*-x-*", "a-x-b-x-c", true},
        {"a*b*c", "aXbYbZc", true},      {"a*b*c", "aXbYbZ", false},
        {"**", "anything", true},        {"?", "a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(label_glob_matches(c.pattern, c.label), c.match) << c.pattern << " / " << c.label;
    }
}

TEST(Acl, admission_by_name_window_label_and_calling_page) {
    const auto list = resolve_allow_list(manifest(), capability());
    ASSERT_TRUE(list.has_value());
    const auto check = AccessCheck::compile(*list);
    ASSERT_TRUE(check.has_value()) << check.error();
    const CallOrigin local{true, std::nullopt};
    const CallOrigin unknown_remote{false, std::nullopt};
    struct Case {
        std::string_view command, window;
        CallOrigin origin;
        bool admitted;
        bool local_grant = false;
    };
    const Case cases[] = {
        {"tts_speak", "main", remote("https://app.tavlo.ir/app/timezone?standalone=1"), true},
        {"plugin:window|title", "main", remote("https://app.tavlo.ir/"), true},
        {"plugin:window|set_size", "main", remote("https://app.tavlo.ir/"), false},  // not in the default set
        {"tts_speak", "tavlo-battle-7", remote("https://games.tavlo.ir/x?y#z"), true},
        {"tts_speak", "tavlo-battle-", remote("https://a.b.tavlo.ir/"), true},
        {"tts_speak", "private-x", remote("https://WWW.TAVLO.IR/"), true},
        {"tts_speak", "tavlo-game", remote("https://app.tavlo.ir/"), false},
        {"tts_speak", "Main", remote("https://app.tavlo.ir/"), false},
        {"tts_speak", "main2", remote("https://app.tavlo.ir/"), false},
        {"tts_speak", "main", remote("http://app.tavlo.ir/"), false},         // not https
        {"tts_speak", "main", remote("https://tavlo.ir/"), false},            // bare domain
        {"tts_speak", "main", remote("https://eviltavlo.ir/"), false},        // ends with the text only
        {"tts_speak", "main", remote("https://evil.example/"), false},        // foreign host
        {"tts_speak", "main", remote("https://app.tavlo.ir.evil.example/"), false},
        {"tts_speak", "main", remote("https://app.tavlo.ir:8443/"), false},   // explicit port
        {"tts_speak", "main", unknown_remote, false},                         // remote without address
        {"tts_speak", "main", local, true, true},
        {"tts_speak", "tavlo-game", local, false},
        {"TTS_SPEAK", "main", remote("https://app.tavlo.ir/"), false},
        {"tts_speak ", "main", remote("https://app.tavlo.ir/"), false},
        {"tts_spea", "main", remote("https://app.tavlo.ir/"), false},
        {"", "main", remote("https://app.tavlo.ir/"), false},
        {"feso_devtools", "main", remote("https://app.tavlo.ir/"), true},
    };
    for (const auto& c : cases) {
        // The same label is passed as window and webview; the capability has no webview patterns,
        // so the window patterns decide. The returned grant also tells whether the local or a
        // remote rule admitted the call.
        const auto grant = check->admit(c.command, c.window, c.window, c.origin);
        EXPECT_EQ(grant.has_value(), c.admitted) << c.command << " from " << c.window << " at "
                                                 << (c.origin.url ? c.origin.url->href() : "local");
        if (grant) {
            EXPECT_EQ(grant->local, c.local_grant) << c.command;
        }
    }
}

TEST(Acl, local_and_remote_grants_admit_only_their_own_pages) {
    // Each capability keeps one half of the usual grants: the first has no remote addresses left,
    // the second no local grant. Crossing both checks with both kinds of page shows that neither
    // grant stands in for the other.
    Capability only_local = capability();
    only_local.remote_urls.clear();
    Capability only_remote = capability();
    only_remote.local = false;
    const auto local_check = AccessCheck::compile(*resolve_allow_list(manifest(), only_local));
    const auto remote_check = AccessCheck::compile(*resolve_allow_list(manifest(), only_remote));
    ASSERT_TRUE(local_check && remote_check);
    const CallOrigin local{true, std::nullopt};
    // A local page that also reports an address is still only local.
    const CallOrigin local_with_address{true, remote("https://app.tavlo.ir/").url};
    const CallOrigin page = remote("https://app.tavlo.ir/");
    EXPECT_TRUE(local_check->admit("tts_speak", "main", "main", local));
    EXPECT_FALSE(local_check->admit("tts_speak", "main", "main", page));
    EXPECT_FALSE(remote_check->admit("tts_speak", "main", "main", local));
    EXPECT_FALSE(remote_check->admit("tts_speak", "main", "main", local_with_address));
    EXPECT_TRUE(remote_check->admit("tts_speak", "main", "main", page));
}

TEST(Acl, web_view_label_patterns_admit_as_well_and_denied_names_are_refused) {
    Capability c = capability();
    c.windows = {"main"};
    c.webviews = {"panel-*"};
    // "allow-tavlo-window-ctl" is still among the permissions, so the command is both allowed and
    // denied. The list must record the denial, and the check must refuse the call even from the
    // matching window "main".
    c.permissions.push_back("deny-tavlo-window-ctl");
    const auto list = resolve_allow_list(manifest(), c);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->denied.count("tavlo_window_ctl"), 1u);
    const auto check = AccessCheck::compile(*list);
    ASSERT_TRUE(check.has_value());
    const CallOrigin page = remote("https://app.tavlo.ir/");
    // The window "other" matches no window pattern, so the webview label "panel-1" alone carries
    // this call. On the next line neither label matches and the call is refused.
    EXPECT_TRUE(check->admit("tts_speak", "other", "panel-1", page));
    EXPECT_FALSE(check->admit("tts_speak", "other", "other", page));
    EXPECT_FALSE(check->admit("tavlo_window_ctl", "main", "main", page));  // deny wins
}

TEST(Acl, a_check_that_was_never_compiled_admits_nothing) {
    const AccessCheck empty;
    EXPECT_FALSE(empty.admit("tts_speak", "main", "main", CallOrigin{true, std::nullopt}));
}

}  // namespace
