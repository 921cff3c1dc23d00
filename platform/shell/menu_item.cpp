/*
 * Keeps a tree of menu items and mirrors it in any number of GTK menus at once. The item holds the
 * truth: a setter stores the new value first and then applies it to each view, while insert and
 * remove carry changes of the tree into each shell that shows it. show_in and build call each
 * other to create the widgets of a whole tree for one place. Widgets own a share of their item,
 * the item keeps plain pointers to them, and the "destroy" handlers drop those pointers in time.
 * An activation either acts on the window of its place or sends an event to the owner's web views.
 */
#include "platform/shell/menu_item.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/shell/app_state.hpp"
#include "platform/shell/plugins/json_text.hpp"

namespace platform::shell {

namespace {

// What a menu item counts against its web view's bound: its text and its widgets' share.
constexpr std::size_t kMenuItemBytes = 2 * kMaxMenuTextBytes;

struct Predefined {
    std::string_view name;
    MenuAction action;
    const char* text;
    const char* shortcut;  // shown only: the web view handles these keys itself
};
// Each action that a predefined item can carry needs a row here: predefined dereferences the
// search result without testing for the end. The shortcuts must be ones that parse_accelerator
// takes, as apply_accelerator uses its answer unchecked.
constexpr Predefined kPredefined[] = {
    {"undo", MenuAction::Undo, "Undo", "Ctrl+Z"},
    {"redo", MenuAction::Redo, "Redo", "Ctrl+Shift+Z"},
    {"cut", MenuAction::Cut, "Cut", "Ctrl+X"},
    {"copy", MenuAction::Copy, "Copy", "Ctrl+C"},
    {"paste", MenuAction::Paste, "Paste", "Ctrl+V"},
    {"select_all", MenuAction::SelectAll, "Select All", "Ctrl+A"},
    {"minimize", MenuAction::Minimize, "Minimize", nullptr},
    {"maximize", MenuAction::Maximize, "Maximize", nullptr},
    {"fullscreen", MenuAction::Fullscreen, "Full Screen", nullptr},
    {"close_window", MenuAction::CloseWindow, "Close Window", nullptr},
};

const Predefined& predefined(MenuAction action) {
    return *std::find_if(std::begin(kPredefined), std::end(kPredefined),
                         [&](const Predefined& p) { return p.action == action; });
}

// g_bytes_new copies the pixels and the pixbuf keeps the bytes, so the result does not depend on
// the image afterwards. Rows are packed without padding, four bytes to a pixel with 8 bits per
// channel.
GObjectRef<GdkPixbuf> pixbuf_of(const RgbaImage& image) {
    GBytesPtr bytes(g_bytes_new(image.rgba().data(), image.rgba().size()));
    return adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width()),
                                           static_cast<int>(image.height()), static_cast<int>(image.width() * 4)));
}

// Widgets keep their item alive through this.
constexpr const char* kItemKey = "platform-shell-menu-item";

// The heap-allocated shared_ptr is deleted when the widget is finalized, which comes after its
// "destroy" signal. That is why signal handlers may take the bare item pointer as their data.
void hold(GtkWidget* widget, std::shared_ptr<MenuItem> item) {
    g_object_set_data_full(G_OBJECT(widget), kItemKey, new std::shared_ptr<MenuItem>(std::move(item)),
                           [](gpointer p) { delete static_cast<std::shared_ptr<MenuItem>*>(p); });
}

// Editing commands go to the web view, which applies them to its own focus and selection; the
// others act on the GTK window. Maximize and Fullscreen are toggles, and closing goes through
// gtk_window_close, so the window's close-request handling still runs.
void run_action(MenuAction action, detail::WindowState& window) {
    static constexpr std::pair<MenuAction, const char*> kEditing[] = {
        {MenuAction::Undo, WEBKIT_EDITING_COMMAND_UNDO},   {MenuAction::Redo, WEBKIT_EDITING_COMMAND_REDO},
        {MenuAction::Cut, WEBKIT_EDITING_COMMAND_CUT},     {MenuAction::Copy, WEBKIT_EDITING_COMMAND_COPY},
        {MenuAction::Paste, WEBKIT_EDITING_COMMAND_PASTE}, {MenuAction::SelectAll, WEBKIT_EDITING_COMMAND_SELECT_ALL},
    };
    for (const auto& [editing, command] : kEditing) {
        if (editing == action) return webkit_web_view_execute_editing_command(window.webview, command);
    }
    switch (action) {
        case MenuAction::Minimize:
            return gtk_window_iconify(window.window);
        case MenuAction::Maximize:
            return gtk_window_is_maximized(window.window) ? gtk_window_unmaximize(window.window)
                                                          : gtk_window_maximize(window.window);
        case MenuAction::Fullscreen:
            return window.fullscreen ? gtk_window_unfullscreen(window.window) : gtk_window_fullscreen(window.window);
        case MenuAction::CloseWindow:
            return gtk_window_close(window.window);
        default:
            return;
    }
}

}  // namespace

std::optional<MenuAction> menu_action_named(std::string_view name) {
    for (const auto& p : kPredefined) {
        if (p.name == name) return p.action;
    }
    return std::nullopt;
}

// The widgets of one place that shows an item. GTK owns them; the pointers live as long as
// `widget` (the view ends on its "destroy").
struct MenuItem::View {
    GtkWidget* widget = nullptr;
    GtkAccelLabel* label = nullptr;
    GtkImage* image = nullptr;
    MenuPlace place;
    gulong on_activate = 0;
    std::optional<Accelerator> installed;  // in place.shortcuts
};

// A menu shell (menu bar, popup or submenu) that holds the widgets of this item's children.
struct MenuItem::Shell {
    GtkMenuShell* shell = nullptr;
    MenuPlace place;
};

// Each item counts the same fixed amount whatever its text, so set_text has no count to adjust. A
// predefined item created without text takes the one from its table row.
MenuItem::MenuItem(Options options, App app, std::string owner)
    : o_(std::move(options)), app_(std::move(app)), owner_(std::move(owner)), bytes_(kMenuItemBytes) {
    if (o_.kind == MenuKind::Predefined && o_.text.empty()) o_.text = predefined(o_.action).text;
}

MenuItem::~MenuItem() {
    // Children that something else still holds are in no menu from now on.
    for (const auto& child : children_) child->parent_ = nullptr;
}

// Builds the tree bottom-up: a submenu is filled before it goes into the root. For predefined
// items the id doubles as the action's name, so it must be one that menu_action_named knows.
std::shared_ptr<MenuItem> MenuItem::make_default(const App& app, const std::string& owner) {
    const auto item = [&](MenuKind kind, std::string id, std::string text = {}) {
        Options options;
        options.kind = kind;
        options.id = std::move(id);
        options.text = std::move(text);
        if (kind == MenuKind::Predefined) options.action = *menu_action_named(options.id);
        return std::make_shared<MenuItem>(std::move(options), app, owner);
    };
    // A null name stands for a separator, numbered within its submenu: the one in "edit" becomes
    // "edit-separator-1". The results of insert are dropped because these items are new, distinct
    // and without a parent, which leaves it no reason to refuse.
    const auto submenu = [&](std::string id, std::string text, std::initializer_list<const char*> ids) {
        auto menu = item(MenuKind::Submenu, std::move(id), std::move(text));
        std::vector<std::shared_ptr<MenuItem>> items;
        int separators = 0;
        for (const char* name : ids) {
            items.push_back(name ? item(MenuKind::Predefined, name)
                                 : item(MenuKind::Separator,
                                        menu->id() + "-separator-" + std::to_string(++separators)));
        }
        (void)menu->insert(0, items);
        return menu;
    };
    auto root = item(MenuKind::Menu, "default");
    auto edit = submenu("edit", "Edit", {"undo", "redo", nullptr, "cut", "copy", "paste", "select_all"});
    auto window = submenu("window", "Window", {"minimize", "maximize", "fullscreen", nullptr, "close_window"});
    (void)root->insert(0, {edit, window});
    // The whole tree counts against the table that holds its root.
    root->bytes_ = kMenuItemBytes * 15;
    return root;
}

// Searches depth first and leaves out the item itself. With duplicate ids, the first match in menu
// order wins, and a submenu comes before its own contents.
std::shared_ptr<MenuItem> MenuItem::find(std::string_view id) const {
    for (const auto& child : children_) {
        if (child->id() == id) return child;
        if (auto found = child->find(id)) return found;
    }
    return nullptr;
}

bool MenuItem::has_text() const noexcept {
    return o_.kind == MenuKind::Submenu || o_.kind == MenuKind::Item || o_.kind == MenuKind::Check ||
           o_.kind == MenuKind::Predefined;
}
bool MenuItem::is_menu() const noexcept { return o_.kind == MenuKind::Menu; }
bool MenuItem::is_check() const noexcept { return o_.kind == MenuKind::Check; }
bool MenuItem::has_children() const noexcept { return o_.kind == MenuKind::Menu || o_.kind == MenuKind::Submenu; }
// The setters below do not test the kind, so a caller must ask these first: set_checked, for one,
// casts to a check menu item, and set_icon needs a view with an image. Predefined items have text
// but take neither an accelerator nor an icon of their own.
bool MenuItem::takes_accelerator() const noexcept { return o_.kind == MenuKind::Item || o_.kind == MenuKind::Check; }
bool MenuItem::takes_icon() const noexcept { return o_.kind == MenuKind::Item || o_.kind == MenuKind::Submenu; }

// `change` must not destroy a widget: on_view_destroyed would erase from views_ during this loop.
void MenuItem::update_views(const std::function<void(View&)>& change) {
    for (const auto& view : views_) change(*view);
}

void MenuItem::set_text(std::string text) {
    o_.text = std::move(text);
    update_views([&](View& view) { gtk_label_set_text(GTK_LABEL(view.label), o_.text.c_str()); });
}

void MenuItem::set_enabled(bool enabled) {
    o_.enabled = enabled;
    update_views([&](View& view) { gtk_widget_set_sensitive(view.widget, enabled); });
}

void MenuItem::set_checked(bool checked) {
    o_.checked = checked;
    update_views([&](View& view) { apply_checked(view); });
}

void MenuItem::set_accelerator(std::optional<Accelerator> accelerator) {
    o_.accelerator = accelerator;
    update_views([&](View& view) { apply_accelerator(view); });
}

void MenuItem::set_icon(std::shared_ptr<RgbaImage> icon) {
    o_.icon = std::move(icon);
    update_views([&](View& view) { apply_icon(view); });
}

void MenuItem::apply_checked(View& view) const {
    // Setting the state activates the widget; that is no activation by the user.
    g_signal_handler_block(view.widget, view.on_activate);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(view.widget), o_.checked);
    g_signal_handler_unblock(view.widget, view.on_activate);
}

// Removes the old shortcut before adding the new one, or both would trigger the item. Without a
// shortcut group in the place, the keys are only shown in the label. A predefined item shows the
// keys of its table row, which are not installed, so the web view still receives them.
void MenuItem::apply_accelerator(View& view) const {
    if (view.installed) {
        gtk_widget_remove_accelerator(view.widget, view.place.shortcuts, view.installed->key,
                                      view.installed->modifiers);
        view.installed.reset();
    }
    std::optional<Accelerator> shown = o_.accelerator;
    if (shown && view.place.shortcuts) {
        gtk_widget_add_accelerator(view.widget, "activate", view.place.shortcuts, shown->key, shown->modifiers,
                                   GTK_ACCEL_VISIBLE);
        view.installed = shown;
    }
    if (o_.kind == MenuKind::Predefined && predefined(o_.action).shortcut) {
        shown = *parse_accelerator(predefined(o_.action).shortcut);
    }
    // Key 0 with no modifiers leaves the label without a shortcut.
    gtk_accel_label_set_accel(view.label, shown ? shown->key : 0, shown ? shown->modifiers : GdkModifierType{});
}

void MenuItem::apply_icon(View& view) const {
    if (!o_.icon) {
        gtk_image_clear(view.image);
        gtk_widget_hide(GTK_WIDGET(view.image));
        return;
    }
    // Shown at the size of a menu icon; a larger image is scaled down to it.
    auto pixbuf = pixbuf_of(*o_.icon);
    int width = 16, height = 16;
    gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &width, &height);
    // The smaller ratio keeps the proportions, and the 1.0 stops small icons from being enlarged.
    // With a 16 by 16 menu icon, a 64 by 32 image gets scale 0.25 and becomes 16 by 8. A 1000 by
    // 10 image would come to a height of 0, hence the lower bound of 1 below.
    const double scale = std::min({1.0, static_cast<double>(width) / o_.icon->width(),
                                   static_cast<double>(height) / o_.icon->height()});
    if (scale < 1.0) {
        pixbuf = adopt(gdk_pixbuf_scale_simple(pixbuf.get(), std::max(1, static_cast<int>(o_.icon->width() * scale)),
                                               std::max(1, static_cast<int>(o_.icon->height() * scale)),
                                               GDK_INTERP_BILINEAR));
    }
    gtk_image_set_from_pixbuf(view.image, pixbuf.get());
    gtk_widget_show(GTK_WIDGET(view.image));
}

// Checks all items before it touches the tree, so a refusal leaves everything as it was.
// `position` is not checked and must be at most the number of children.
Result MenuItem::insert(std::size_t position, const std::vector<std::shared_ptr<MenuItem>>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        if (item->kind() == MenuKind::Menu) {
            return std::unexpected("a menu cannot be put into another; make it a submenu (item " +
                                   std::to_string(i) + ")");
        }
        if (item->parent_) {
            return std::unexpected("item " + std::to_string(i) + " is in a menu already; remove it first");
        }
        // The walk starts at this item, so it also refuses putting a menu into itself. A cycle
        // would make find and build recurse without end and keep the shared pointers alive for
        // good.
        for (const MenuItem* above = this; above; above = above->parent_) {
            if (above == item.get()) {
                return std::unexpected("item " + std::to_string(i) + " holds this menu; it cannot go into it");
            }
        }
        // The parent test above cannot catch a repeat, since parent_ is set only in the second
        // loop.
        if (std::find(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(i), item) !=
            items.begin() + static_cast<std::ptrdiff_t>(i)) {
            return std::unexpected("item " + std::to_string(i) + " is given twice");
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        // Items keep their given order: A and B inserted at 1 into X, Y give X, A, B, Y. The same
        // index serves the GTK shells because each child has exactly one widget in each shell, in
        // the order of children_.
        const std::size_t at = position + i;
        children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(at), item);
        item->parent_ = this;
        for (const auto& shell : shells_) {
            gtk_menu_shell_insert(shell->shell, item->build(shell->place), static_cast<int>(at));
        }
    }
    return {};
}

// Does nothing for an item that is not a direct child. `child` must be the caller's own pointer
// and not a reference to the entry in children_, because the erase changes that entry while
// `child` is still needed.
void MenuItem::remove(const std::shared_ptr<MenuItem>& child) {
    const auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return;
    children_.erase(it);
    child->parent_ = nullptr;
    // Every widget of the child sits in one of this item's shells. Destroying one ends its
    // view, so the list is copied first.
    std::vector<GtkWidget*> widgets;
    for (const auto& view : child->views_) widgets.push_back(view->widget);
    for (GtkWidget* widget : widgets) gtk_widget_destroy(widget);
}

// Erasing the view frees the data of its "activate" handler, so nothing may use the View after
// this. A repeated "destroy" finds no match and does no harm.
void MenuItem::on_view_destroyed(GtkWidget* widget, gpointer data) {
    auto& views = static_cast<MenuItem*>(data)->views_;
    std::erase_if(views, [&](const auto& view) { return view->widget == widget; });
}

void MenuItem::on_view_activated(GtkWidget* widget, gpointer data) {
    // The view may end during the activation (a closed window); its place is copied first.
    const MenuPlace place = static_cast<View*>(data)->place;
    // Copying the shared pointer keeps the item alive even if the activation destroys this widget
    // and the share it holds.
    const auto item = *static_cast<std::shared_ptr<MenuItem>*>(g_object_get_data(G_OBJECT(widget), kItemKey));
    item->activated(widget, place);
}

void MenuItem::on_shell_destroyed(GtkWidget* widget, gpointer data) {
    auto& shells = static_cast<MenuItem*>(data)->shells_;
    std::erase_if(shells, [&](const auto& shell) { return GTK_WIDGET(shell->shell) == widget; });
}

// Takes the share in the item before connecting the handler, which relies on it. The shell is
// recorded so that later calls of insert reach it too.
void MenuItem::show_in(GtkMenuShell* shell, const MenuPlace& place) {
    hold(GTK_WIDGET(shell), shared_from_this());
    shells_.push_back(std::make_unique<Shell>(Shell{shell, place}));
    g_signal_connect(shell, "destroy", G_CALLBACK(on_shell_destroyed), this);
    for (const auto& child : children_) gtk_menu_shell_append(shell, child->build(place));
}

// Makes a new widget on each call, with everything below it for a submenu; the caller must put it
// into a menu shell, which then owns it.
GtkWidget* MenuItem::build(const MenuPlace& place) {
    auto view = std::make_unique<View>();
    view->place = place;
    GtkWidget* widget = o_.kind == MenuKind::Separator ? gtk_separator_menu_item_new()
                        : o_.kind == MenuKind::Check   ? gtk_check_menu_item_new()
                                                       : gtk_menu_item_new();
    view->widget = widget;
    hold(widget, shared_from_this());
    g_signal_connect(widget, "destroy", G_CALLBACK(on_view_destroyed), this);
    if (has_text()) {
        // An image (shown when there is an icon) and the text with its shortcut.
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        view->image = GTK_IMAGE(gtk_image_new());
        view->label = GTK_ACCEL_LABEL(gtk_accel_label_new(o_.text.c_str()));
        gtk_label_set_xalign(GTK_LABEL(view->label), 0);
        gtk_accel_label_set_accel_widget(view->label, widget);
        gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view->image), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view->label), TRUE, TRUE, 0);
        gtk_widget_show(GTK_WIDGET(view->label));
        gtk_widget_show(box);
        gtk_container_add(GTK_CONTAINER(widget), box);
        gtk_widget_set_sensitive(widget, o_.enabled);
        // The handler gets the View's address, which stays valid when views_ grows, since the
        // vector moves only the unique_ptrs. It must be connected before apply_checked runs, which
        // blocks it by its id.
        view->on_activate = g_signal_connect(widget, "activate", G_CALLBACK(on_view_activated), view.get());
    }
    View& added = *views_.emplace_back(std::move(view));
    if (o_.kind == MenuKind::Check) apply_checked(added);
    if (has_text()) {
        apply_accelerator(added);
        // Hides the image again when there is no icon; this is also why the box and label are
        // shown one by one and not with a show-all call.
        apply_icon(added);
    }
    if (o_.kind == MenuKind::Submenu) {
        GtkWidget* submenu = gtk_menu_new();
        show_in(GTK_MENU_SHELL(submenu), place);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
    }
    gtk_widget_show(widget);
    return widget;
}

void MenuItem::activated(GtkWidget* widget, const MenuPlace& place) {
    // Whatever the activation does (closing the window destroys this widget), the item
    // stays until it returns.
    const auto self = shared_from_this();
    switch (o_.kind) {
        case MenuKind::Predefined:
            // The place holds the window weakly, so a menu that outlives its window does nothing
            // here.
            if (auto window = place.window.lock(); window && window->window) run_action(o_.action, *window);
            return;
        case MenuKind::Check: {
            // GTK has already toggled the clicked widget when this handler runs, so its state is
            // the new value. The item's other widgets are then brought in line with their handlers
            // blocked, or each of them would send an event of its own.
            o_.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)) != FALSE;
            for (const auto& view : views_) {
                if (view->widget == widget) continue;
                g_signal_handler_block(view->widget, view->on_activate);
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(view->widget), o_.checked);
                g_signal_handler_unblock(view->widget, view->on_activate);
            }
            app_.emit_to(owner_, kMenuActivatedEvent, json_text({{"id", o_.id}, {"checked", o_.checked}}));
            return;
        }
        case MenuKind::Item:
            app_.emit_to(owner_, kMenuActivatedEvent, json_text({{"id", o_.id}}));
            return;
        // Opening a submenu activates its item too, and that is not reported.
        default:
            return;
    }
}

}  // namespace platform::shell
