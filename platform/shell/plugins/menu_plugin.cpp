// The menu plugin: menus and their items as resources of the calling web view, shown as the
// calling window's menu bar or as a popup over its web view; an activated item reaches the
// page that made it as the event "menu-activated".
#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/shell/app_state.hpp"
#include "platform/shell/menu_item.hpp"
#include "platform/shell/plugins/builtin_plugins.hpp"
#include "platform/shell/plugins/json_text.hpp"
#include "platform/shell/plugins/resources.hpp"

namespace platform::shell {

namespace {

struct KindName {
    std::string_view name;
    MenuKind kind;
};
constexpr KindName kKinds[] = {
    {"menu", MenuKind::Menu},           {"submenu", MenuKind::Submenu},     {"item", MenuKind::Item},
    {"check", MenuKind::Check},         {"separator", MenuKind::Separator}, {"predefined", MenuKind::Predefined},
};

std::string_view kind_name(MenuKind kind) {
    return std::find_if(std::begin(kKinds), std::end(kKinds), [&](const KindName& k) { return k.kind == kind; })->name;
}

std::expected<MenuKind, std::string> kind_named(std::string_view name) {
    for (const auto& kind : kKinds) {
        if (kind.name == name) return kind.kind;
    }
    return std::unexpected("unknown menu item kind " + json_string(name) +
                           ": one of menu, submenu, item, check, separator, predefined");
}

// Texts and ids of items are bounded, so an item's share of its table's bound holds.
Result text_fits(const std::string& text, std::string_view what = "text") {
    if (text.size() <= kMaxMenuTextBytes) return {};
    return std::unexpected("menu " + std::string(what) + " of " + std::to_string(text.size()) +
                           " bytes is too long: at most " + std::to_string(kMaxMenuTextBytes));
}

std::expected<std::optional<Accelerator>, std::string> accelerator_arg(const Request& request, ArgReader& args) {
    auto text = args.optional_text("accelerator");
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::optional<Accelerator>();
    auto accelerator = parse_accelerator(**text);
    if (!accelerator) return refused(request, accelerator.error());
    return std::optional<Accelerator>(*accelerator);
}

std::expected<std::shared_ptr<RgbaImage>, std::string> icon_arg(const Request& request, ArgReader& args) {
    auto id = args.optional_count("icon");
    if (!id) return std::unexpected(id.error());
    if (!*id) return std::shared_ptr<RgbaImage>();
    auto table = resources_of(request.webview);
    if (!table) return std::unexpected(table.error());
    return (*table)->get_as<RgbaImage>(**id);
}

// The menu items that the resource ids of `key` name, in order.
std::expected<std::vector<std::shared_ptr<MenuItem>>, std::string> items_arg(const Request& request,
                                                                             ArgReader& args, std::string_view key) {
    auto ids = args.optional_counts(key);
    if (!ids) return std::unexpected(ids.error());
    std::vector<std::shared_ptr<MenuItem>> items;
    if (!*ids) return items;
    auto table = resources_of(request.webview);
    if (!table) return std::unexpected(table.error());
    for (const auto id : **ids) {
        auto item = (*table)->get_as<MenuItem>(id);
        if (!item) return std::unexpected(item.error());
        items.push_back(std::move(*item));
    }
    return items;
}

// Which kinds of item a command takes, and how its refusal names them.
struct Kinds {
    bool (MenuItem::*accepts)() const noexcept;
    std::string_view what;
};
constexpr Kinds kMenus{&MenuItem::is_menu, "a menu"};
constexpr Kinds kContainers{&MenuItem::has_children, "a menu or submenu"};
constexpr Kinds kWithText{&MenuItem::has_text, "a menu item with a text"};
constexpr Kinds kChecks{&MenuItem::is_check, "a check item"};
constexpr Kinds kWithShortcut{&MenuItem::takes_accelerator, "an item or check item"};
constexpr Kinds kWithIcon{&MenuItem::takes_icon, "an item or submenu"};

// A command on the item "rid", which must be of the kinds `Of`.
using ItemBody = Answer (*)(Request&, ArgReader&, MenuItem&);
template <const Kinds& Of, ItemBody Body>
Answer on_item(Request& request) {
    ArgReader args(request.name, request.body);
    auto item = resource_arg<MenuItem>(request, args, "rid");
    if (!item) return std::unexpected(item.error());
    if (!((**item).*Of.accepts)()) return std::unexpected(ResourceTable::not_a(*args.required_count("rid"), Of.what));
    return Body(request, args, **item);
}

// {rid, id, kind}: the item under an id of the calling web view (given anew when the page
// has closed it, or never had it, as for the items of the default menu).
std::expected<nlohmann::json, std::string> described(const Request& request, const std::shared_ptr<MenuItem>& item) {
    auto table = resources_of(request.webview);
    if (!table) return std::unexpected(table.error());
    auto id = (*table)->id_for(item);
    if (!id) return refused(request, id.error());
    return nlohmann::json{{"rid", *id}, {"id", item->id()}, {"kind", kind_name(item->kind())}};
}

Answer answer_of(const std::expected<nlohmann::json, std::string>& value) {
    if (!value) return std::unexpected(value.error());
    return json_text(*value);
}

// Adds a new item to the calling web view's table; its id defaults to its resource id.
Answer added(Request& request, std::shared_ptr<MenuItem> item, bool default_id) {
    auto table = resources_of(request.webview);
    if (!table) return std::unexpected(table.error());
    auto id = (*table)->add(item);
    if (!id) return refused(request, id.error());
    if (default_id) item->set_id(std::to_string(*id));
    return answer_of(described(request, item));
}

Answer new_item(Request& request) {
    ArgReader args(request.name, request.body);
    auto kind_text = args.optional_text("kind");
    if (!kind_text) return std::unexpected(kind_text.error());
    auto kind = kind_named(kind_text->value_or("menu"));
    if (!kind) return refused(request, kind.error());
    MenuItem::Options options;
    options.kind = *kind;
    auto id = args.optional_text("id");
    if (!id) return std::unexpected(id.error());
    if (auto fits = text_fits(id->value_or(""), "id"); !fits) return refused(request, fits.error());
    auto text = args.optional_text("text");
    if (!text) return std::unexpected(text.error());
    options.text = text->value_or("");
    if (auto fits = text_fits(options.text); !fits) return refused(request, fits.error());
    auto enabled = args.optional_flag("enabled");
    if (!enabled) return std::unexpected(enabled.error());
    options.enabled = enabled->value_or(true);
    auto checked = args.optional_flag("checked");
    if (!checked) return std::unexpected(checked.error());
    options.checked = checked->value_or(false);
    auto accelerator = accelerator_arg(request, args);
    if (!accelerator) return std::unexpected(accelerator.error());
    auto icon = icon_arg(request, args);
    if (!icon) return std::unexpected(icon.error());
    if (*kind == MenuKind::Predefined) {
        auto name = args.required_text("item");
        if (!name) return std::unexpected(name.error());
        auto action = menu_action_named(*name);
        if (!action) {
            return refused(request, "unknown predefined menu item " + json_string(*name) +
                                   ": one of undo, redo, cut, copy, paste, select_all, minimize, maximize, "
                                   "fullscreen, close_window");
        }
        options.action = *action;
    }
    auto items = items_arg(request, args, "items");
    if (!items) return std::unexpected(items.error());
    options.id = id->value_or("");
    // What a kind does not use is left out.
    auto item = std::make_shared<MenuItem>(std::move(options), request.app, request.webview.label());
    if (item->takes_accelerator()) item->set_accelerator(*accelerator);
    if (item->takes_icon()) item->set_icon(*icon);
    if (item->has_children()) {
        if (auto put = item->insert(0, *items); !put) return refused(request, put.error());
    }
    return added(request, std::move(item), !id->has_value());
}

Answer create_default(Request& request) {
    return added(request, MenuItem::make_default(request.app, request.webview.label()), true);
}

// Puts "items" into the menu at the position `Where` picks from its item count.
template <std::expected<std::size_t, std::string> (*Where)(const Request&, ArgReader&, std::size_t)>
Answer put(Request& request, ArgReader& args, MenuItem& menu) {
    auto items = items_arg(request, args, "items");
    if (!items) return std::unexpected(items.error());
    auto position = Where(request, args, menu.children().size());
    if (!position) return std::unexpected(position.error());
    if (auto done = menu.insert(*position, *items); !done) return refused(request, done.error());
    return "null";
}

std::expected<std::size_t, std::string> at_end(const Request&, ArgReader&, std::size_t count) { return count; }
std::expected<std::size_t, std::string> at_start(const Request&, ArgReader&, std::size_t) { return 0; }

std::string past_the_end(std::uint64_t position, std::size_t count) {
    return "position " + std::to_string(position) + " is past the end of the menu (" + std::to_string(count) +
           " items)";
}

std::expected<std::size_t, std::string> at_position(const Request& request, ArgReader& args, std::size_t count) {
    auto position = args.required_count("position");
    if (!position) return std::unexpected(position.error());
    if (*position > count) return refused(request, past_the_end(*position, count));
    return static_cast<std::size_t>(*position);
}

Answer remove(Request& request, ArgReader& args, MenuItem& menu) {
    auto child = resource_arg<MenuItem>(request, args, "item");
    if (!child) return std::unexpected(child.error());
    if ((*child)->parent() != &menu) {
        return std::unexpected("resource `" + std::to_string(*args.required_count("item")) + "` is not in menu `" +
                               std::to_string(*args.required_count("rid")) + "`");
    }
    menu.remove(*child);
    return "null";
}

Answer remove_at(Request& request, ArgReader& args, MenuItem& menu) {
    auto position = args.required_count("position");
    if (!position) return std::unexpected(position.error());
    const auto& children = menu.children();
    if (*position >= children.size()) return refused(request, past_the_end(*position, children.size()));
    const auto child = children[*position];
    // Described first: it gets an id of the page's before it leaves the menu.
    auto description = described(request, child);
    if (!description) return std::unexpected(description.error());
    menu.remove(child);
    return answer_of(description);
}

Answer items(Request& request, ArgReader&, MenuItem& menu) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& child : menu.children()) {
        auto description = described(request, child);
        if (!description) return std::unexpected(description.error());
        out.push_back(std::move(*description));
    }
    return answer_of(out);
}

Answer get(Request& request, ArgReader& args, MenuItem& menu) {
    auto id = args.required_text("id");
    if (!id) return std::unexpected(id.error());
    auto found = menu.find(*id);
    if (!found) return "null";
    return answer_of(described(request, found));
}

std::string answer_value(const std::string& text) { return json_string(text); }
std::string answer_value(bool flag) { return flag ? "true" : "false"; }

template <auto Get>
Answer getter(Request&, ArgReader&, MenuItem& item) {
    return answer_value((item.*Get)());
}

// `Read` takes the new value from the arguments; `Set` gives it to the item.
template <auto Read, auto Set>
Answer setter(Request& request, ArgReader& args, MenuItem& item) {
    auto value = Read(request, args);
    if (!value) return std::unexpected(value.error());
    (item.*Set)(std::move(*value));
    return "null";
}

std::expected<std::string, std::string> text_value(const Request& request, ArgReader& args) {
    auto text = args.required_text("text");
    if (!text) return std::unexpected(text.error());
    if (auto fits = text_fits(*text); !fits) return refused(request, fits.error());
    return text;
}
template <const char* Key>
std::expected<bool, std::string> flag_value(const Request&, ArgReader& args) {
    return args.required_flag(Key);
}
constexpr char kEnabledKey[] = "enabled";
constexpr char kCheckedKey[] = "checked";
std::expected<std::optional<Accelerator>, std::string> accelerator_value(const Request& request, ArgReader& args) {
    return accelerator_arg(request, args);
}

// Data of the window object: its menu bar (a plain pointer, cleared when the bar goes) and
// the shortcuts of its menu items.
constexpr const char* kMenuBarKey = "platform-shell-menu-bar";
constexpr const char* kShortcutsKey = "platform-shell-menu-shortcuts";
// Data of the web view object: its open popup.
constexpr const char* kPopupKey = "platform-shell-menu-popup";

// Clears the object's `key` when it still names the widget that goes.
void forget_on_destroy(GtkWidget* widget, GObject* holder, const char* key) {
    struct Forget {
        GObject* holder;
        const char* key;
    };
    // The holder (window or web view) outlives the widget: it is the widget's ancestor.
    g_signal_connect_data(
        widget, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
            auto* forget = static_cast<Forget*>(data);
            if (g_object_get_data(forget->holder, forget->key) == w) {
                g_object_set_data(forget->holder, forget->key, nullptr);
            }
        }),
        new Forget{holder, key}, [](gpointer data, GClosure*) { delete static_cast<Forget*>(data); }, GConnectFlags{});
    g_object_set_data(holder, key, widget);
}

std::expected<std::shared_ptr<detail::WindowState>, std::string> calling_window(const Request& request) {
    auto state = detail::WindowState::of(request.webview);
    if (auto alive = state->alive(); !alive) return std::unexpected(alive.error());
    return state;
}

GtkAccelGroup* shortcuts_of(GtkWindow* window) {
    if (auto* group = static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(window), kShortcutsKey))) return group;
    GtkAccelGroup* group = gtk_accel_group_new();
    gtk_window_add_accel_group(window, group);
    g_object_set_data_full(G_OBJECT(window), kShortcutsKey, group, g_object_unref);
    return group;
}

// The menu becomes the calling window's menu bar, in place of the one it had.
Answer set_as_window_menu(Request& request, ArgReader&, MenuItem& menu) {
    auto window = calling_window(request);
    if (!window) return std::unexpected(window.error());
    auto& state = **window;
    if (auto* old = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(state.window), kMenuBarKey))) {
        gtk_widget_destroy(old);
    }
    GtkWidget* bar = gtk_menu_bar_new();
    menu.show_in(GTK_MENU_SHELL(bar), MenuPlace{*window, shortcuts_of(state.window)});
    gtk_box_pack_start(state.layout, bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(state.layout, bar, 0);
    forget_on_destroy(bar, G_OBJECT(state.window), kMenuBarKey);
    gtk_widget_show(bar);
    return "null";
}

// The menu opens over the calling web view at the cursor, or at "x" and "y" (logical
// pixels from the web view's top left corner). A web view has one popup at a time.
Answer popup(Request& request, ArgReader& args, MenuItem& menu) {
    auto x = args.optional_number("x");
    if (!x) return std::unexpected(x.error());
    auto y = args.optional_number("y");
    if (!y) return std::unexpected(y.error());
    if (x->has_value() != y->has_value()) return refused(request, "give both x and y, or neither");
    auto window = calling_window(request);
    if (!window) return std::unexpected(window.error());
    auto& state = **window;
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(state.window));
    if (!surface || !gtk_widget_get_mapped(GTK_WIDGET(state.window))) {
        return refused(request, "the window is not shown");
    }
    GdkRectangle at{0, 0, 1, 1};
    if (x->has_value()) {
        gtk_widget_translate_coordinates(GTK_WIDGET(state.webview), GTK_WIDGET(state.window),
                                         static_cast<int>(std::clamp(**x, -1e6, 1e6)),
                                         static_cast<int>(std::clamp(**y, -1e6, 1e6)), &at.x, &at.y);
    } else {
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
        gdk_window_get_device_position(surface, pointer, &at.x, &at.y, nullptr);
    }
    if (auto* old = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(state.webview), kPopupKey))) {
        gtk_widget_destroy(old);
    }
    GtkWidget* popup = gtk_menu_new();
    menu.show_in(GTK_MENU_SHELL(popup), MenuPlace{*window, nullptr});
    // The web view holds the popup; it goes once closed, after the chosen item has run.
    gtk_menu_attach_to_widget(GTK_MENU(popup), GTK_WIDGET(state.webview), nullptr);
    forget_on_destroy(popup, G_OBJECT(state.webview), kPopupKey);
    g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                         g_idle_add_full(
                             G_PRIORITY_DEFAULT_IDLE,
                             [](gpointer w) {
                                 gtk_widget_destroy(GTK_WIDGET(w));
                                 return G_SOURCE_REMOVE;
                             },
                             g_object_ref(shell), g_object_unref);
                     }),
                     nullptr);
    gtk_menu_popup_at_rect(GTK_MENU(popup), surface, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    return "null";
}

// Menus of the application as a whole, and the help and windows menus of its menu bar,
// exist on another platform's desktop only.
void other_platform(Request request) {
    request.reply.reject(request.name + ": this desktop has no application menu; use set_as_window_menu or popup");
}

// Sorted by name.
constexpr PluginCommand kCommands[] = {
    {"append", answered<on_item<kContainers, put<at_end>>>},
    {"create_default", answered<create_default>},
    {"get", answered<on_item<kContainers, get>>},
    {"insert", answered<on_item<kContainers, put<at_position>>>},
    {"is_checked", answered<on_item<kChecks, getter<&MenuItem::checked>>>},
    {"is_enabled", answered<on_item<kWithText, getter<&MenuItem::enabled>>>},
    {"items", answered<on_item<kContainers, items>>},
    {"new", answered<new_item>},
    {"popup", answered<on_item<kContainers, popup>>},
    {"prepend", answered<on_item<kContainers, put<at_start>>>},
    {"remove", answered<on_item<kContainers, remove>>},
    {"remove_at", answered<on_item<kContainers, remove_at>>},
    {"set_accelerator", answered<on_item<kWithShortcut, setter<accelerator_value, &MenuItem::set_accelerator>>>},
    {"set_as_app_menu", other_platform},
    {"set_as_help_menu_for_nsapp", other_platform},
    {"set_as_window_menu", answered<on_item<kMenus, set_as_window_menu>>},
    {"set_as_windows_menu_for_nsapp", other_platform},
    {"set_checked", answered<on_item<kChecks, setter<flag_value<kCheckedKey>, &MenuItem::set_checked>>>},
    {"set_enabled", answered<on_item<kWithText, setter<flag_value<kEnabledKey>, &MenuItem::set_enabled>>>},
    {"set_icon", answered<on_item<kWithIcon, setter<icon_arg, &MenuItem::set_icon>>>},
    {"set_text", answered<on_item<kWithText, setter<text_value, &MenuItem::set_text>>>},
    {"text", answered<on_item<kWithText, getter<&MenuItem::text>>>},
};

}  // namespace

const Plugin kMenuPlugin{"menu", kCommands};

}  // namespace platform::shell
