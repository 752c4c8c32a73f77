#pragma once
/// @file
/// Building the menu description that RFrameWindow::SetMenu sends: a sequence of top-level
/// menus, each [caption, items], each item [caption, command string] or nil for a separator.
/// The command string of the chosen item comes back as the argument of a kCommandEvent.
///
///     frame->SetMenu(rt::menu_bar({
///         {"File", {{"Open", "open"}, rt::MenuItem::separator(), {"Exit", "exit"}}},
///         {"Help", {{"About", "about"}}},
///     }));

#include <initializer_list>
#include <string>
#include <vector>

#include "rtserver/runtime/value.h"

namespace rt {

/// One item of a menu: a caption and its command string, or a separator.
class MenuItem {
public:
    /// An item that shows `caption` and sends `command` with the kCommandEvent when chosen.
    MenuItem(std::string caption, std::string command)
        : m_value(array(std::move(caption), std::move(command)))
    {
    }
    /// A separator line between items.
    static MenuItem separator() { return MenuItem(); }
    /// The item as the description holds it: [caption, command string], nil for a separator.
    const Value& value() const { return m_value; }

private:
    MenuItem() = default;
    Value m_value;  // nil for a separator
};

/// One top-level menu: its caption on the menu bar and its items, top to bottom.
struct Menu {
    std::string caption;          ///< the caption on the menu bar
    std::vector<MenuItem> items;  ///< the items, top to bottom
};

/// The menu description for SetMenu.
Value menu_bar(std::initializer_list<Menu> menus);

}  // namespace rt
