#include <gtest/gtest.h>

#include <string>

#include "build_settings.hpp"
#include "config/access_manifest.hpp"
#include "config/app_config.hpp"
#include "platform/url/url.hpp"

namespace {

using platform::shell::AccessCheck;
using platform::shell::CallOrigin;

const platform::shell::ShellConfig& config() {
    static const auto record = tavlo::config::make_app_config(tavlo::config::embedded_assets());
    return record;
}

TEST(AccessManifest, entries_hold_an_allow_and_a_deny_permission_per_command) {
    struct Row {
        const char* key;
        std::size_t commands;
        std::size_t in_default;  // allow- members of the default set; none for "__app-acl__"
    };
    const Row rows[] = {
        {"__app-acl__", 30, 0}, {"core", 0, 9},          {"core:app", 15, 8},
        {"core:event", 4, 4},   {"core:image", 5, 5},    {"core:menu", 22, 22},
        {"core:path", 8, 8},    {"core:resources", 1, 1}, {"core:tray", 12, 12},
        {"core:webview", 18, 4}, {"core:window", 78, 28},
    };
    const auto& manifest = config().access.manifest;
    ASSERT_EQ(manifest.size(), std::size(rows));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const auto it = manifest.find(row.key);
        ASSERT_NE(it, manifest.end());
        const auto& entry = it->second;
        EXPECT_EQ(entry.permissions.size(), 2 * row.commands);
        EXPECT_TRUE(entry.groups.empty());
        for (const auto& [id, permission] : entry.permissions) {
            EXPECT_EQ(id, permission.identifier);
            const auto& named = id.starts_with("allow-") ? permission.allow : permission.deny;
            const auto& other = id.starts_with("allow-") ? permission.deny : permission.allow;
            ASSERT_EQ(named.size(), 1u) << id;
            EXPECT_TRUE(other.empty()) << id;
            EXPECT_EQ(id, (id.starts_with("allow-") ? platform::shell::allow_permission_name(named[0])
                                                   : platform::shell::deny_permission_name(named[0])));
        }
        if (std::string_view(row.key) == "__app-acl__") {
            EXPECT_FALSE(entry.default_set);
        } else {
            ASSERT_TRUE(entry.default_set);
            EXPECT_EQ(entry.default_set->identifier, "default");
            EXPECT_EQ(entry.default_set->description, "");
            EXPECT_EQ(entry.default_set->members.size(), row.in_default);
            for (const auto& member : entry.default_set->members) {
                if (std::string_view(row.key) != "core") {
                    EXPECT_TRUE(entry.permissions.contains(member)) << member;
                }
            }
        }
    }
    EXPECT_EQ(manifest.at("__app-acl__").permissions.at("allow-tavlo-window-ctl").allow,
              std::vector<std::string>{"tavlo_window_ctl"});
    EXPECT_EQ(manifest.at("core").default_set->members.front(), "core:path:default");
    EXPECT_EQ(manifest.at("core").default_set->members.back(), "core:tray:default");
}

TEST(AccessManifest, allow_list_has_the_own_and_default_framework_commands) {
    const auto& list = config().access.allow_list;
    EXPECT_TRUE(list.has_app_manifest);
    EXPECT_TRUE(list.denied.empty());
    EXPECT_EQ(list.allowed.size(), 122u);
    for (std::string_view command : tavlo::config::own_commands())
        EXPECT_TRUE(list.allowed.contains(std::string(command))) << command;
    for (const char* key : {"plugin:window|title", "plugin:app|version", "plugin:tray|new",
                            "plugin:webview|internal_toggle_devtools", "plugin:event|listen"})
        EXPECT_TRUE(list.allowed.contains(key)) << key;
    for (const char* key : {"plugin:window|set_size", "plugin:window|create", "plugin:webview|print",
                            "plugin:app|app_hide", "tavlo_window_ctl "})
        EXPECT_FALSE(list.allowed.contains(key)) << key;

    const std::string remote[] = {std::string("https://") + build_settings::app_host,
                                  std::string("https://") + build_settings::second_host,
                                  std::string("https://*.") + build_settings::platform_domain};
    for (const auto& [key, grants] : list.allowed) {
        SCOPED_TRACE(key);
        ASSERT_EQ(grants.size(), 4u);
        EXPECT_TRUE(grants[0].local);
        for (std::size_t i = 1; i < 4; ++i) {
            EXPECT_FALSE(grants[i].local);
            EXPECT_EQ(grants[i].pattern_text, remote[i - 1]);
        }
        for (const auto& grant : grants) {
            EXPECT_EQ(grant.window_patterns, (std::vector<std::string>{"main", "tavlo-battle-*", "private-*"}));
            EXPECT_TRUE(grant.webview_patterns.empty());
        }
    }
}

CallOrigin remote_origin(const std::string& address) {
    auto parsed = platform::url::parse(address);
    EXPECT_TRUE(parsed) << address;
    return CallOrigin{false, parsed ? std::optional(*parsed) : std::nullopt};
}

TEST(AccessManifest, compiled_check_admits_by_label_and_page) {
    const auto check = AccessCheck::compile(config().access.allow_list);
    ASSERT_TRUE(check) << check.error();
    const std::string app = build_settings::app_host;
    const std::string domain = build_settings::platform_domain;
    struct Row {
        std::string command, label, page;  // page "" is a local page
        bool admitted;
    };
    const Row rows[] = {
        {"tts_speak", "main", "https://" + app + "/app/timezone?standalone=1", true},
        {"plugin:window|title", "main", "https://" + app + "/", true},
        {"plugin:window|set_size", "main", "https://" + app + "/", false},
        {"feso_devtools", "main", "https://" + app + "/", true},
        {"tavlo_gate_show", "tavlo-battle-7", "https://x." + domain + "/any?q#f", true},
        {"tavlo_gate_show", "tavlo-battle-", "https://a.b." + domain + "/", true},
        {"tavlo_gate_show", "private-x", "https://" + std::string(build_settings::second_host) + "/", true},
        {"tavlo_gate_show", "tavlo-game", "https://" + app + "/", false},
        {"tavlo_gate_show", "Main", "https://" + app + "/", false},
        {"tavlo_gate_show", "main2", "https://" + app + "/", false},
        {"tavlo_gate_show", "main", "http://" + app + "/", false},
        {"tavlo_gate_show", "main", "https://" + domain + "/", false},
        {"tavlo_gate_show", "main", "https://evil" + domain + "/", false},
        {"tavlo_gate_show", "main", "https://evil.example/", false},
        {"TTS_STOP", "main", "https://" + app + "/", false},
        {"tts_stop ", "main", "https://" + app + "/", false},
        {"tts_stop", "main", "", true},
        {"tts_stop", "tavlo-game", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command + " from " + row.label + " on " + row.page);
        const CallOrigin origin = row.page.empty() ? CallOrigin{true, std::nullopt} : remote_origin(row.page);
        EXPECT_EQ(check->admit(row.command, row.label, row.label, origin).has_value(), row.admitted);
    }
}

}  // namespace
