#pragma once
// A menu resource: a menu, a submenu or one of its items, with the GTK widgets that show it.
// The item is the model; every place that shows it (a window's menu bar, a popup menu, a
// submenu of either) has widgets of its own, built from the model and kept in step with
// it. The widgets hold the item; the item knows its widgets until they are destroyed.
// Main thread only.
#include <gtk/gtk.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/handles.hpp"
#include "platform/shell/menu_accelerator.hpp"
#include "platform/shell/resource_table.hpp"
#include "platform/shell/rgba_image.hpp"

namespace platform::shell {

namespace detail {
struct WindowState;
}

enum class MenuKind { Menu, Submenu, Item, Check, Separator, Predefined };

// The actions of predefined items: the editing commands of the web view, and changes of
// the window that shows the menu.
enum class MenuAction { Undo, Redo, Cut, Copy, Paste, SelectAll, Minimize, Maximize, Fullscreen, CloseWindow };
// By the names pages give them: "undo", "redo", "cut", "copy", "paste", "select_all",
// "minimize", "maximize", "fullscreen", "close_window".
[[nodiscard]] std::optional<MenuAction> menu_action_named(std::string_view name);

// A menu item's text, and its id, are at most this long, in bytes.
inline constexpr std::size_t kMaxMenuTextBytes = 1024;

// The event that an activated item (other than a predefined one) sends to the web view
// whose page made it; its payload is {id} and, for a check item, {checked}.
inline constexpr std::string_view kMenuActivatedEvent = "menu-activated";

// Where an item is shown: the window whose menu bar or popup holds it, and the window's
// shortcuts (none for a popup).
struct MenuPlace {
    std::weak_ptr<detail::WindowState> window;
    GtkAccelGroup* shortcuts = nullptr;
};

class MenuItem : public Resource, public std::enable_shared_from_this<MenuItem> {
public:
    static constexpr std::string_view kWhat = "a menu item";

    struct Options {
        MenuKind kind = MenuKind::Menu;
        std::string id;
        std::string text;
        bool enabled = true;
        bool checked = false;
        std::optional<Accelerator> accelerator;
        std::shared_ptr<RgbaImage> icon;
        MenuAction action = MenuAction::Copy;  // of a predefined item
    };
    // `owner`: the label of the web view that receives the item's activation events.
    MenuItem(Options options, App app, std::string owner);
    ~MenuItem() override;
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    // The menu of two submenus, "Edit" and "Window", of predefined items.
    [[nodiscard]] static std::shared_ptr<MenuItem> make_default(const App& app, const std::string& owner);
    // A fixed share of the table's bound per item (the text is bounded).
    [[nodiscard]] std::size_t bytes() const noexcept override { return bytes_; }

    [[nodiscard]] MenuKind kind() const noexcept { return o_.kind; }
    [[nodiscard]] const std::string& id() const noexcept { return o_.id; }
    [[nodiscard]] const std::string& text() const noexcept { return o_.text; }
    [[nodiscard]] bool enabled() const noexcept { return o_.enabled; }
    [[nodiscard]] bool checked() const noexcept { return o_.checked; }
    [[nodiscard]] const std::vector<std::shared_ptr<MenuItem>>& children() const noexcept { return children_; }
    [[nodiscard]] MenuItem* parent() const noexcept { return parent_; }
    // The first item below this one (at any depth) with that id.
    [[nodiscard]] std::shared_ptr<MenuItem> find(std::string_view id) const;

    [[nodiscard]] bool is_menu() const noexcept;
    [[nodiscard]] bool is_check() const noexcept;
    [[nodiscard]] bool has_text() const noexcept;
    [[nodiscard]] bool has_children() const noexcept;
    [[nodiscard]] bool takes_accelerator() const noexcept;
    [[nodiscard]] bool takes_icon() const noexcept;

    void set_id(std::string id) { o_.id = std::move(id); }
    void set_text(std::string text);
    void set_enabled(bool enabled);
    void set_checked(bool checked);
    void set_accelerator(std::optional<Accelerator> accelerator);
    void set_icon(std::shared_ptr<RgbaImage> icon);

    // Puts the items at `position` (at most the number of children), in order. Refused for
    // an item that is already in a menu, a menu (only submenus nest) and an item that holds
    // this one.
    [[nodiscard]] Result insert(std::size_t position, const std::vector<std::shared_ptr<MenuItem>>& items);
    // Takes the child out of this menu and out of every place that shows it.
    void remove(const std::shared_ptr<MenuItem>& child);

    // Fills `shell` with widgets of the children, kept in step until `shell` is destroyed.
    void show_in(GtkMenuShell* shell, const MenuPlace& place);

    // Runs when a widget of this item is activated (by the user or a shortcut).
    void activated(GtkWidget* widget, const MenuPlace& place);

private:
    struct Shell;
    struct View;
    static void on_view_destroyed(GtkWidget* widget, gpointer data);
    static void on_shell_destroyed(GtkWidget* widget, gpointer data);
    static void on_view_activated(GtkWidget* widget, gpointer data);
    [[nodiscard]] GtkWidget* build(const MenuPlace& place);
    void update_views(const std::function<void(View&)>& change);
    void apply_checked(View& view) const;
    void apply_accelerator(View& view) const;
    void apply_icon(View& view) const;

    Options o_;
    App app_;
    std::string owner_;
    std::size_t bytes_;
    MenuItem* parent_ = nullptr;  // the parent holds this item
    std::vector<std::shared_ptr<MenuItem>> children_;
    std::vector<std::unique_ptr<View>> views_;    // widgets of this item
    std::vector<std::unique_ptr<Shell>> shells_;  // menu shells that hold the children's widgets
};

}  // namespace platform::shell
