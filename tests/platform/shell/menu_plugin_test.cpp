// The menu plugin with a real window: menus built, read back and refused from a page; a
// window menu bar and a popup checked in GTK's own widgets; activations by the user's path
// (the menu shell's activation, the window's shortcuts) reaching the page as events.
#include <gtest/gtest.h>

#include "platform/shell/app_state.hpp"
#include "platform/shell/menu_accelerator.hpp"
#include "tests/support/shell_harness.hpp"

namespace shell_test {
namespace {

using nlohmann::json;
using platform::shell::Result;
using platform::shell::WindowOptions;
using platform::shell::detail::WindowState;

// Setup shared by both menu tests. The height of 480 matters: the second test expects the web view
// to fill it without a menu bar and to lose exactly the bar's height with one. A window that
// cannot be built hands its error on as the setup's result.
Result open_main_window(App app) {
    WindowOptions options;
    options.label = "main";
    options.width = 640;
    options.height = 480;
    auto window = app.build_window(std::move(options));
    if (!window) return std::unexpected(window.error());
    return {};
}

// Commands the test pages are granted. The application menu commands are listed although they are
// expected to fail, because the test compares their own refusal texts. The image, resources, event
// and window commands serve the scripts around the menu calls.
const std::vector<std::string> kMenuKeys = {
    "plugin:menu|new",       "plugin:menu|create_default",
    "plugin:menu|append",    "plugin:menu|prepend",
    "plugin:menu|insert",    "plugin:menu|remove",
    "plugin:menu|remove_at", "plugin:menu|items",
    "plugin:menu|get",       "plugin:menu|text",
    "plugin:menu|set_text",  "plugin:menu|is_enabled",
    "plugin:menu|set_enabled", "plugin:menu|is_checked",
    "plugin:menu|set_checked", "plugin:menu|set_accelerator",
    "plugin:menu|set_icon",  "plugin:menu|set_as_window_menu",
    "plugin:menu|popup",     "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:image|new",      "plugin:resources|close",
    "plugin:event|listen",   "plugin:window|is_maximized",
};

// Works on a copy, so the extra commands of one test do not reach the shared list.
std::vector<std::string> granted(std::initializer_list<std::string> more) {
    std::vector<std::string> keys = kMenuKeys;
    keys.insert(keys.end(), more);
    return keys;
}

// These two build the shape in which a page's outcome is reported, {"ok": value} or {"err": text}.
// The page's settle() makes the same shape, so expected and reported values compare directly.
json ok(json value) { return {{"ok", std::move(value)}}; }
json err(const std::string& text) { return {{"err", text}}; }

// The report must be a JSON object. `&=` does not stop at the first mismatch, so the later keys
// are compared as well. A missing key reads as null and differs from the wanted object; the size
// comparison catches the opposite case, a key in the report that nobody asked for.
bool report_matches(const json& report, const json& wanted) {
    bool passed = true;
    for (const auto& [key, value] : wanted.items()) passed &= expect_equal(key, report.value(key, json()), value);
    passed &= expect_equal("report size", report.size(), wanted.size());
    return passed;
}

// Put in front of both page scripts. settle() turns a rejected call into data, so a loop over
// calls that must fail runs to its end. It also turns undefined into null, since JSON text would
// leave an undefined property out and the answer would vanish from the report.
constexpr const char* kMenuHelpers = R"js(
const menu = (cmd, args) => invoke('plugin:menu|' + cmd, args);
const settle = (promise) => promise.then((v) => ({ ok: v === undefined ? null : v }), (e) => ({ err: String(e) }));
)js";

// Ids count up from 1 in a fresh web view, so the answers are fixed.
constexpr const char* kApiScript = R"js(
const built = (async () => {
  const out = {};
  const root = await menu('new', {});                                                          // 1
  const open = await menu('new', { kind: 'item', id: 'open', text: 'Open', accelerator: 'CmdOrCtrl+O' }); // 2
  const wrap = await menu('new', { kind: 'check', id: 'wrap', text: 'Wrap', checked: true });  // 3
  const sep = await menu('new', { kind: 'separator' });                                        // 4
  const file = await menu('new', { kind: 'submenu', id: 'file', text: 'File', items: [open.rid, sep.rid, wrap.rid] }); // 5
  const edit = await menu('new', { kind: 'submenu', id: 'edit', text: 'Edit', enabled: false }); // 6
  const copy = await menu('new', { kind: 'predefined', item: 'copy' });                        // 7
  out.made = [root, open, wrap, sep, file, edit, copy];
  out.append = await menu('append', { rid: root.rid, items: [file.rid] });
  await menu('prepend', { rid: root.rid, items: [edit.rid] });
  await menu('insert', { rid: file.rid, items: [copy.rid], position: 1 });
  out.root_items = await menu('items', { rid: root.rid });
  out.file_items = await menu('items', { rid: file.rid });
  out.get = [await menu('get', { rid: root.rid, id: 'wrap' }), await menu('get', { rid: root.rid, id: 'none' })];
  out.texts = [await menu('text', { rid: copy.rid }), await menu('text', { rid: open.rid })];
  await menu('set_text', { rid: open.rid, text: 'Open\u2026' });
  out.set_text = await menu('text', { rid: open.rid });
  out.enabled = [await menu('is_enabled', { rid: edit.rid })];
  await menu('set_enabled', { rid: edit.rid, enabled: true });
  out.enabled.push(await menu('is_enabled', { rid: edit.rid }));
  out.checked = [await menu('is_checked', { rid: wrap.rid })];
  await menu('set_checked', { rid: wrap.rid, checked: false });
  out.checked.push(await menu('is_checked', { rid: wrap.rid }));
  const icon = await invoke('plugin:image|new', { rgba: [1, 2, 3, 255], width: 1, height: 1 });  // 8
  out.icon = [await menu('set_icon', { rid: open.rid, icon: icon.rid }), await menu('set_icon', { rid: open.rid })];
  out.accelerator = [await menu('set_accelerator', { rid: open.rid, accelerator: 'Ctrl+Shift+K' }),
                     await menu('set_accelerator', { rid: open.rid, accelerator: null })];
  out.remove = await menu('remove', { rid: file.rid, item: sep.rid });
  out.remove_at = await menu('remove_at', { rid: file.rid, position: 0 });
  out.after_remove = await menu('items', { rid: file.rid });
  // The default menu's items get ids of this web view when the page first sees them.
  const standard = await menu('create_default', {});                                           // 9
  out.default = [standard, await menu('items', { rid: standard.rid }),
                 await menu('get', { rid: standard.rid, id: 'close_window' })];
  out.default_texts = [await menu('text', { rid: 10 }), await menu('text', { rid: 12 })];
  // A closed id is unknown; what the menu holds stays.
  await invoke('plugin:resources|close', { rid: file.rid });
  out.closed = await settle(menu('items', { rid: file.rid }));
  out.still_held = await menu('items', { rid: root.rid });
  return out;
})();
check('build', built);

// After the first part, so that the ids are known.
check('refusals', built.then(async () => {
  const item = (await menu('new', { kind: 'item', id: 'x', text: 'X' })).rid;
  const check_item = (await menu('new', { kind: 'check', text: 'C' })).rid;
  const sep = (await menu('new', { kind: 'separator' })).rid;
  const root = (await menu('new', {})).rid;
  const other = (await menu('new', {})).rid;
  const outer = (await menu('new', { kind: 'submenu', text: 'Outer' })).rid;
  const inner = (await menu('new', { kind: 'submenu', text: 'Inner' })).rid;
  await menu('append', { rid: outer, items: [inner] });
  await menu('append', { rid: root, items: [check_item] });
  const calls = {
    unknown_kind: ['new', { kind: 'button' }],
    kind_as_number: ['new', { kind: 3 }],
    long_text: ['new', { kind: 'item', text: 'x'.repeat(1025) }],
    long_id: ['new', { kind: 'item', id: 'i'.repeat(1500) }],
    predefined_without_item: ['new', { kind: 'predefined' }],
    unknown_predefined: ['new', { kind: 'predefined', item: 'print' }],
    unknown_modifier: ['new', { kind: 'item', accelerator: 'Ctrl+Hyper+K' }],
    unknown_key: ['set_accelerator', { rid: item, accelerator: 'Ctrl+Nope' }],
    empty_part: ['set_accelerator', { rid: item, accelerator: 'Ctrl+' }],
    icon_not_an_image: ['new', { kind: 'item', icon: root }],
    unknown_item: ['append', { rid: root, items: [999] }],
    items_as_number: ['append', { rid: root, items: item }],
    into_an_item: ['append', { rid: item, items: [sep] }],
    menu_into_menu: ['append', { rid: root, items: [other] }],
    already_in_a_menu: ['append', { rid: other, items: [check_item] }],
    cycle: ['append', { rid: inner, items: [outer] }],
    twice: ['append', { rid: other, items: [sep, sep] }],
    past_the_end: ['insert', { rid: root, items: [sep], position: 2 }],
    remove_at_past_the_end: ['remove_at', { rid: root, position: 1 }],
    not_a_child: ['remove', { rid: root, item: inner }],
    checked_of_item: ['is_checked', { rid: item }],
    text_of_separator: ['text', { rid: sep }],
    submenu_as_window_menu: ['set_as_window_menu', { rid: outer }],
    icon_of_check: ['set_icon', { rid: check_item }],
    accelerator_of_submenu: ['set_accelerator', { rid: outer, accelerator: 'Ctrl+K' }],
    popup_of_item: ['popup', { rid: item }],
    popup_x_only: ['popup', { rid: root, x: 5 }],
    no_flag: ['set_enabled', { rid: item }],
    flag_as_text: ['set_checked', { rid: check_item, checked: 'yes' }],
    no_rid: ['items', {}],
    unknown_rid: ['text', { rid: 4242 }],
    long_set_text: ['set_text', { rid: item, text: 'y'.repeat(2000) }],
    app_menu: ['set_as_app_menu', { rid: root }],
    help_menu: ['set_as_help_menu_for_nsapp', { rid: root }],
    windows_menu: ['set_as_windows_menu_for_nsapp', {}],
  };
  const out = { ids: [item, check_item, sep, root, other, outer, inner] };
  for (const [name, [cmd, args]] of Object.entries(calls)) out[name] = await settle(menu(cmd, args));
  return out;
}));
finish();
)js";

// The page does the work and this side only compares: the script calls the menu commands one after
// another, gathers the answers under `build` and `refusals`, and check_report holds them against
// literals. The ids are literals too, so adding or moving a creating call in the script shifts
// each later id here.
TEST(MenuPlugin, menus_are_built_read_back_and_refused) {
    Scenario s;
    s.pages = {{"/index.html", page(std::string(kMenuHelpers) + kApiScript)}};
    s.granted = kMenuKeys;
    s.setup = open_main_window;
    s.check_report = [](const json& report) {
        // How the plugin describes an entry to the page. One made without an id of its own gets
        // its resource id as text, so the separator with rid 4 has the id "4".
        const auto item = [](int rid, const std::string& id, const std::string& kind) {
            return json{{"rid", rid}, {"id", id}, {"kind", kind}};
        };
        // `file` starts as 2, 4, 3; `copy` inserted at position 1 gives 2, 7, 4, 3; removing 4 and
        // then position 0 leaves 7, 3. `get` finds `wrap` from the root although it sits inside
        // `file`, so it searches submenus. The image took id 8, which is why the default menu is
        // 9. After rid 5 is closed the root still holds `file`, and listing it again gives it the
        // new id 13.
        const json build = {
            {"made", json::array({item(1, "1", "menu"), item(2, "open", "item"), item(3, "wrap", "check"),
                                  item(4, "4", "separator"), item(5, "file", "submenu"), item(6, "edit", "submenu"),
                                  item(7, "7", "predefined")})},
            {"append", nullptr},
            {"root_items", json::array({item(6, "edit", "submenu"), item(5, "file", "submenu")})},
            {"file_items", json::array({item(2, "open", "item"), item(7, "7", "predefined"), item(4, "4", "separator"),
                                        item(3, "wrap", "check")})},
            {"get", json::array({item(3, "wrap", "check"), nullptr})},
            {"texts", json::array({"Copy", "Open"})},
            {"set_text", "Open…"},
            {"enabled", json::array({false, true})},
            {"checked", json::array({true, false})},
            {"icon", json::array({nullptr, nullptr})},
            {"accelerator", json::array({nullptr, nullptr})},
            {"remove", nullptr},
            {"remove_at", item(2, "open", "item")},
            {"after_remove", json::array({item(7, "7", "predefined"), item(3, "wrap", "check")})},
            {"default", json::array({item(9, "9", "menu"),
                                     json::array({item(10, "edit", "submenu"), item(11, "window", "submenu")}),
                                     item(12, "close_window", "predefined")})},
            {"default_texts", json::array({"Edit", "Close Window"})},
            {"closed", {{"err", "resource `5` not found"}}},
            {"still_held", json::array({item(6, "edit", "submenu"), item(13, "file", "submenu")})},
        };
        // Opens the messages for an argument that is missing or of the wrong type. Refusals of a
        // well-typed value begin with the command's name or with the resource instead.
        const std::string args = "invalid args `";
        // The first part used ids up to 13, so the seven entries made here are 14 to 20: item,
        // check item, separator, root, other, outer, inner. The root holds one entry, the check
        // item, so insert refuses position 2 and remove_at already refuses 1. The cycle is outer
        // (19) offered to inner (20), which outer holds.
        const json refusals = {
            {"ids", json::array({14, 15, 16, 17, 18, 19, 20})},
            {"unknown_kind",
             err("new: unknown menu item kind \"button\": one of menu, submenu, item, check, separator, predefined")},
            {"kind_as_number", err(args + "kind` for command `new`: invalid type: integer `3`, expected a string")},
            {"long_text", err("new: menu text of 1025 bytes is too long: at most 1024")},
            {"long_id", err("new: menu id of 1500 bytes is too long: at most 1024")},
            {"predefined_without_item", err(args + "item` for command `new`: command new missing required key item")},
            {"unknown_predefined",
             err("new: unknown predefined menu item \"print\": one of undo, redo, cut, copy, paste, select_all, minimize, "
                 "maximize, fullscreen, close_window")},
            {"unknown_modifier", err("new: accelerator \"Ctrl+Hyper+K\": unknown modifier \"Hyper\"")},
            {"unknown_key", err("set_accelerator: accelerator \"Ctrl+Nope\": unknown key \"Nope\"")},
            {"empty_part", err("set_accelerator: accelerator \"Ctrl+\": an empty part")},
            {"icon_not_an_image", err("resource `17` is not an image")},
            {"unknown_item", err("resource `999` not found")},
            {"items_as_number",
             err(args + "items` for command `append`: invalid type: integer `14`, expected a sequence")},
            {"into_an_item", err("resource `14` is not a menu or submenu")},
            {"menu_into_menu", err("append: a menu cannot be put into another; make it a submenu (item 0)")},
            {"already_in_a_menu", err("append: item 0 is in a menu already; remove it first")},
            {"cycle", err("append: item 0 holds this menu; it cannot go into it")},
            {"twice", err("append: item 1 is given twice")},
            {"past_the_end", err("insert: position 2 is past the end of the menu (1 items)")},
            {"remove_at_past_the_end", err("remove_at: position 1 is past the end of the menu (1 items)")},
            {"not_a_child", err("resource `20` is not in menu `17`")},
            {"checked_of_item", err("resource `14` is not a check item")},
            {"text_of_separator", err("resource `16` is not a menu item with a text")},
            {"submenu_as_window_menu", err("resource `19` is not a menu")},
            {"icon_of_check", err("resource `15` is not an item or submenu")},
            {"accelerator_of_submenu", err("resource `19` is not an item or check item")},
            {"popup_of_item", err("resource `14` is not a menu or submenu")},
            {"popup_x_only", err("popup: give both x and y, or neither")},
            {"no_flag",
             err(args + "enabled` for command `set_enabled`: command set_enabled missing required key enabled")},
            {"flag_as_text",
             err(args + "checked` for command `set_checked`: invalid type: string \"yes\", expected a boolean")},
            {"no_rid", err(args + "rid` for command `items`: command items missing required key rid")},
            {"unknown_rid", err("resource `4242` not found")},
            {"long_set_text", err("set_text: menu text of 2000 bytes is too long: at most 1024")},
            {"app_menu", err("set_as_app_menu: this desktop has no application menu; use set_as_window_menu or popup")},
            {"help_menu", err("set_as_help_menu_for_nsapp: this desktop has no application menu; use "
                              "set_as_window_menu or popup")},
            {"windows_menu", err("set_as_windows_menu_for_nsapp: this desktop has no application menu; use "
                                 "set_as_window_menu or popup")},
        };
        // Both parts are wanted as `ok`, even the refusals: there each single call was settled
        // into data, so the promise around them resolves.
        return report_matches(report, {{"build", ok(build)}, {"refusals", ok(refusals)}});
    };
    // The scenario runs in a child process, which keeps its GTK state out of the other tests. It
    // passes only if run() ends that process with code 0; the empty pattern accepts whatever is
    // written to stderr.
    EXPECT_EXIT(run(std::move(s)), testing::ExitedWithCode(0), "");
}

// GTK's own view of a menu shell: per item its text, shortcut, state, icon and submenu.
json shell_items(GtkMenuShell* shell) {
    // An explicit array, so that a menu without items reads as [] and not as null.
    json out = json::array();
    // GTK hands over a new list but keeps the widgets, so the list alone is freed at the end.
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = children; l; l = l->next) {
        GtkWidget* widget = GTK_WIDGET(l->data);
        // A separator has no text or state to report, so it becomes a bare "-" before its child is
        // looked at.
        if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
            out.push_back("-");
            continue;
        }
        // gboolean is an int. The comparison makes it a JSON boolean, which the expected `true`
        // needs, as 1 would not equal it.
        json item = {{"enabled", gtk_widget_get_sensitive(widget) != FALSE}};
        // Relies on the item's single child being a container that holds the label and the icon
        // side by side. A plain label there would not pass the cast.
        GList* parts = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(widget))));
        for (GList* p = parts; p; p = p->next) {
            if (GTK_IS_ACCEL_LABEL(p->data)) {
                item["text"] = gtk_label_get_text(GTK_LABEL(p->data));
                // Stays 0 when the label has no shortcut, and then the entry has no `shortcut` key
                // at all. That is how a removed accelerator shows in the comparison.
                guint key = 0;
                GdkModifierType modifiers{};
                gtk_accel_label_get_accel(GTK_ACCEL_LABEL(p->data), &key, &modifiers);
                // The name is a newly allocated string. The JSON value copies it before the
                // temporary owner frees it at the end of the statement. Ctrl+O reads as
                // `<Primary>o`.
                if (key) item["shortcut"] = platform::shell::GCharPtr(gtk_accelerator_name(key, modifiers)).get();
            } else if (GTK_IS_IMAGE(p->data) && gtk_widget_get_visible(GTK_WIDGET(p->data))) {
                // Set only for a visible image, so an item without an icon has no such key rather
                // than a false one.
                item["icon"] = true;
            }
        }
        g_list_free(parts);
        // Present for check items only, so the key itself tells the kind of the item.
        if (GTK_IS_CHECK_MENU_ITEM(widget)) item["checked"] = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)) != FALSE;
        // Submenus are read the same way at any depth, so one call on the bar gives the whole
        // tree.
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget))) {
            item["items"] = shell_items(GTK_MENU_SHELL(submenu));
        }
        out.push_back(std::move(item));
    }
    g_list_free(children);
    return out;
}

// Looks among the direct children of the window's layout. Null means there is no bar, which is
// what the page's first probe expects before a window menu is set.
GtkMenuShell* menu_bar_of(const WindowState& window) {
    GtkMenuShell* bar = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(window.layout));
    for (GList* l = children; l; l = l->next) {
        if (GTK_IS_MENU_BAR(l->data)) bar = GTK_MENU_SHELL(l->data);
    }
    // Frees the list only; the bar returned below still belongs to the layout.
    g_list_free(children);
    return bar;
}

// Finds the popup through the web view it is attached to. Null means none is attached, which the
// page waits for after a choice.
GtkMenuShell* popup_of(const WindowState& window) {
    // This list belongs to GTK and, unlike the children lists above, must not be freed.
    GList* menus = gtk_menu_get_for_attach_widget(GTK_WIDGET(window.webview));
    return menus ? GTK_MENU_SHELL(menus->data) : nullptr;
}

// The widgets as GTK has them: the menu bar (its items, whether it shows and its height),
// the web view's height and the open popup.
void probe(Request& r) {
    const auto window = WindowState::of(r.webview);
    GtkMenuShell* bar = menu_bar_of(*window);
    GtkMenuShell* popup = popup_of(*window);
    // The `bar` and `popup` keys are added only when the widgets exist, so the page can ask
    // `'popup' in answer` to learn whether one is there.
    json out = {{"webview_height", gtk_widget_get_allocated_height(GTK_WIDGET(window->webview))}};
    if (bar) {
        out["bar"] = shell_items(bar);
        // Mapped tells that the widget is really shown; a bar can exist in the layout without
        // that.
        out["bar_mapped"] = gtk_widget_get_mapped(GTK_WIDGET(bar)) != FALSE;
        out["bar_height"] = gtk_widget_get_allocated_height(GTK_WIDGET(bar));
    }
    if (popup) {
        out["popup"] = shell_items(popup);
        // The page polls this until it is true, since a popup may exist before it is on the
        // screen.
        out["popup_mapped"] = gtk_widget_get_mapped(GTK_WIDGET(popup)) != FALSE;
    }
    r.reply.resolve_json(out.dump());
}

// Chooses the item at `path` (indexes through submenus) of the menu bar or the popup, as
// the user's click does: the shell closes and the item is activated.
void choose(Request& r) {
    const auto args = json::parse(r.body.data());
    const auto window = WindowState::of(r.webview);
    // Without a `popup` flag the path starts at the menu bar.
    GtkMenuShell* shell = args.value("popup", false) ? popup_of(*window) : menu_bar_of(*window);
    GtkWidget* item = nullptr;
    // For the path [0, 1] the first round takes `File` from the bar, and the second enters its
    // submenu and takes `Wrap`. The path must have at least one index, and each index but the last
    // must name an item with a submenu.
    for (const int index : args["path"]) {
        // Entered only when another index follows, so the last item is activated and not opened.
        if (item) shell = GTK_MENU_SHELL(gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)));
        GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
        // Separators count as positions, so removing one moves the items behind it: `Maximize` is
        // at 3 both before and after the changes only because `Late` came in at the front.
        item = GTK_WIDGET(g_list_nth_data(children, static_cast<guint>(index)));
        g_list_free(children);
    }
    // `shell` is by now the menu that directly holds the item, as GTK requires. TRUE asks it to
    // close the menus as well.
    gtk_menu_shell_activate_item(shell, item, TRUE);
    // The answer goes out after the activation has returned, so the page's next command cannot
    // overtake it.
    r.reply.resolve_null();
}

// Presses a shortcut in the window: true when one of its accelerators took it.
void press(Request& r) {
    const auto args = json::parse(r.body.data());
    // Reads the text with the same parser as the last test here. The result is used unchecked, so
    // the page must pass a valid shortcut.
    const auto accelerator = platform::shell::parse_accelerator(args["shortcut"].get<std::string>());
    const auto window = WindowState::of(r.webview);
    // False when no accelerator of the window matches, which is the expected answer once the page
    // has taken the shortcut from `Open`.
    r.reply.resolve_bool(gtk_accel_groups_activate(G_OBJECT(window->window), accelerator->key,
                                                   accelerator->modifiers) != FALSE);
}

// The page drives the whole test and reports each step with check(). until() polls up to 200 times
// with 25 ms between, about five seconds, and then goes on without an error, so a change that
// never comes shows as a wrong value in the next check. The waits are needed because layout, popup
// and events arrive later than the command's answer. Events are reported as slice() copies, since
// the array goes on growing.
constexpr const char* kWindowScript = R"js(
const events = [];
const until = async (test) => { for (let i = 0; i < 200 && !(await test()); ++i) await new Promise((r) => setTimeout(r, 25)); };
(async () => {
  await shell().event.listen('menu-activated', (e) => events.push(e.payload));
  const before = window.innerHeight;
  const open = (await menu('new', { kind: 'item', id: 'open', text: 'Open', accelerator: 'Ctrl+O' })).rid;
  const wrap = (await menu('new', { kind: 'check', id: 'wrap', text: 'Wrap' })).rid;
  const sep = (await menu('new', { kind: 'separator' })).rid;
  const max = (await menu('new', { kind: 'predefined', item: 'maximize' })).rid;
  const icon = (await invoke('plugin:image|new', { rgba: new Array(64 * 64 * 4).fill(200), width: 64, height: 64 })).rid;
  const file = (await menu('new', { kind: 'submenu', text: 'File', items: [open, wrap, sep, max] })).rid;
  const about = (await menu('new', { kind: 'item', id: 'about', text: 'About', icon })).rid;
  const root = (await menu('new', { items: [file, about] })).rid;
  check('no_bar', invoke('probe', {}));
  await menu('set_as_window_menu', { rid: root });
  await until(() => window.innerHeight < before);
  const shown = await invoke('probe', {});
  check('bar', shown);
  check('heights', [before - window.innerHeight, shown.bar_height]);

  await invoke('choose', { path: [0, 0] });
  await invoke('choose', { path: [0, 1] });
  check('wrap_checked', menu('is_checked', { rid: wrap }));
  check('shortcut', invoke('press', { shortcut: 'Ctrl+O' }));
  await until(() => events.length >= 3);
  check('events', events.slice());

  // Changes show at once in the bar; a state set by the page is no activation.
  await menu('set_text', { rid: open, text: 'Open\u2026' });
  await menu('set_enabled', { rid: about, enabled: false });
  await menu('set_checked', { rid: wrap, checked: false });
  await menu('set_accelerator', { rid: open });
  await menu('remove', { rid: file, item: sep });
  await menu('insert', { rid: file, items: [(await menu('new', { kind: 'item', id: 'late', text: 'Late' })).rid], position: 0 });
  check('changed', invoke('probe', {}).then((p) => p.bar));
  check('shortcut_gone', invoke('press', { shortcut: 'Ctrl+O' }));

  await menu('popup', { rid: file, x: 10, y: 20 });
  await until(async () => (await invoke('probe', {})).popup_mapped);
  check('popup', invoke('probe', {}).then((p) => [p.popup_mapped, p.popup]));
  await invoke('choose', { popup: true, path: [2] });
  await until(async () => !('popup' in await invoke('probe', {})));
  check('popup_closed', invoke('probe', {}).then((p) => 'popup' in p));

  await invoke('choose', { path: [0, 3] });
  await until(() => invoke('plugin:window|is_maximized', {}));
  check('maximized', invoke('plugin:window|is_maximized', {}));
  await until(() => events.length >= 4);
  check('all_events', events.slice());
  finish();
})();
)js";

// The page builds and changes the menu by plugin commands, while three test commands act on the
// GTK side: `probe` reads the widgets, `choose` and `press` play the user. Comparing the two sides
// shows that commands reach the widgets and that activations come back to the page as events.
TEST(MenuPlugin, a_window_menu_and_a_popup_show_the_menu_and_report_activations) {
    Scenario s;
    s.pages = {{"/index.html", page(std::string(kMenuHelpers) + kWindowScript)}};
    // The test's own commands need a grant just as the plugin's do.
    s.granted = granted({"probe", "choose", "press"});
    s.commands = {{"probe", probe}, {"choose", choose}, {"press", press}};
    s.setup = open_main_window;
    s.check_report = [](const json& report) {
        // The `File` menu as first shown. `Maximize` was made without a text, so the label is the
        // predefined item's own, and it carries no shortcut.
        const json file_items = {
            {{"enabled", true}, {"text", "Open"}, {"shortcut", "<Primary>o"}},
            {{"enabled", true}, {"text", "Wrap"}, {"checked", false}},
            "-",
            {{"enabled", true}, {"text", "Maximize"}},
        };
        const json bar = {
            {{"enabled", true}, {"text", "File"}, {"items", file_items}},
            {{"enabled", true}, {"text", "About"}, {"icon", true}},
        };
        // After the page's changes: `Late` is first, the separator is gone, `Open` has a new text
        // and no shortcut. `Wrap` is unchecked again because the page set it so after the click
        // had checked it.
        const json changed_file = {
            {{"enabled", true}, {"text", "Late"}},
            {{"enabled", true}, {"text", "Open…"}},
            {{"enabled", true}, {"text", "Wrap"}, {"checked", false}},
            {{"enabled", true}, {"text", "Maximize"}},
        };
        // `About` is disabled but keeps its icon; no position in the bar itself has changed.
        const json changed = {
            {{"enabled", true}, {"text", "File"}, {"items", changed_file}},
            {{"enabled", false}, {"text", "About"}, {"icon", true}},
        };
        const json shown = report.value("bar", json()).value("ok", json());
        // The bar's height depends on theme and font, so it is taken from the report and then used
        // to check the other numbers against it. A bar of 30 would need a web view of 450 and a
        // window.innerHeight that shrank by 30.
        const int height = shown.value("bar_height", 0);
        // Two clicks and one pressed shortcut, in that order. A check item also reports the state
        // it has after the activation; a plain item sends only its id.
        const json events = {{{"id", "open"}}, {{"id", "wrap"}, {"checked", true}}, {{"id", "open"}}};
        json all_events = events;
        // The choice in the popup. It says true again because the page had cleared the mark in
        // between, and that clearing sent no event. `Maximize` adds none either: it acts on the
        // window, which the page checks by is_maximized.
        all_events.push_back({{"id", "wrap"}, {"checked", true}});
        bool passed = report_matches(
            report, {
                        {"no_bar", ok({{"webview_height", 480}})},
                        {"bar", ok({{"bar", bar}, {"bar_mapped", true}, {"bar_height", height}, {"webview_height", 480 - height}})},
                        {"heights", ok({height, height})},
                        {"wrap_checked", ok(true)},
                        {"shortcut", ok(true)},
                        {"events", ok(events)},
                        {"changed", ok(changed)},
                        {"shortcut_gone", ok(false)},
                        {"popup", ok({true, changed_file})},
                        {"popup_closed", ok(false)},
                        {"maximized", ok(true)},
                        {"all_events", ok(all_events)},
                    });
        // Needed because the height was taken from the report itself: a height of 0 would fit the
        // sums above, 480 - 0 and a difference of 0.
        passed &= expect_equal("bar height above 0", height > 0, true);
        return passed;
    };
    EXPECT_EXIT(run(std::move(s)), testing::ExitedWithCode(0), "");
}

// Checks the parser alone, without a window: it returns a GDK key and modifiers, or a message that
// quotes the whole text and names the part at fault.
TEST(MenuAccelerator, shortcuts_are_read_as_page_authors_write_them) {
    using platform::shell::parse_accelerator;
    struct Case {
        const char* text;
        guint key;
        GdkModifierType modifiers;
    };
    const auto ctrl = GDK_CONTROL_MASK;
    // Case does not matter, and a capital letter adds no Shift: `Ctrl+S` is the key `s` with
    // Control alone. `+` separates the parts, yet `Ctrl++` means the plus key. Names may be the
    // short form, `PageDown`, or GDK's own, `KP_Add`. A key without modifiers, such as `F11`, is
    // accepted.
    const Case cases[] = {
        {"Ctrl+S", GDK_KEY_s, ctrl},
        {"cmdorctrl+shift+n", GDK_KEY_n, GdkModifierType(ctrl | GDK_SHIFT_MASK)},
        {"Alt+F4", GDK_KEY_F4, GDK_MOD1_MASK},
        {"Super+Space", GDK_KEY_space, GDK_SUPER_MASK},
        {"Ctrl+PageDown", GDK_KEY_Page_Down, ctrl},
        {"Ctrl++", GDK_KEY_plus, ctrl},
        {"Ctrl+Plus", GDK_KEY_plus, ctrl},
        {"F11", GDK_KEY_F11, GdkModifierType{}},
        {"Ctrl+KP_Add", GDK_KEY_KP_Add, ctrl},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_accelerator(c.text);
        // Ends the test before the parsed value is read, since a refused shortcut has none.
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
        EXPECT_EQ(parsed->key, c.key) << c.text;
        EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    }
    // `Ctrl++S` is refused because a plus counts as the key only at the end. The last part must be
    // a key, so `Shift` there is unknown. `Shift_L` is a key GDK knows, but it is turned down in a
    // later step with another message.
    const std::pair<const char*, const char*> refused[] = {
        {"", "accelerator \"\": an empty part"},
        {"Ctrl+", "accelerator \"Ctrl+\": an empty part"},
        {"Ctrl++S", "accelerator \"Ctrl++S\": an empty part"},
        {"Hyper+K", "accelerator \"Hyper+K\": unknown modifier \"Hyper\""},
        {"Ctrl+F25", "accelerator \"Ctrl+F25\": unknown key \"F25\""},
        {"Ctrl+é", "accelerator \"Ctrl+é\": unknown key \"é\""},
        {"Ctrl+Shift", "accelerator \"Ctrl+Shift\": unknown key \"Shift\""},
        {"Ctrl+Shift_L", "accelerator \"Ctrl+Shift_L\": not a shortcut the desktop takes"},
    };
    for (const auto& [text, refusal] : refused) EXPECT_EQ(parse_accelerator(text).error(), refusal) << text;
}

}  // namespace
}  // namespace shell_test
