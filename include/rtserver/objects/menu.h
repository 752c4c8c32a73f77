#pragma once
// Building the menu description that RFrameWindow::SetMenu sends: a sequence of top-level
// menus, each [caption, items], each item [caption, command string] or nil for a separator.
// The command string of the chosen item comes back as the argument of a "command" event.
//
//     frame->SetMenu(rt::menu_bar({
//         {"File", {{"Open", "open"}, rt::MenuItem::separator(), {"Exit", "exit"}}},
//         {"Help", {{"About", "about"}}},
//     }));

#include <initializer_list>
#include <string>
#include <vector>

#include "rtserver/runtime/value.h"

namespace rt {

class MenuItem {
public:
    MenuItem(std::string caption, std::string command)
        : m_value(array(std::move(caption), std::move(command)))
    {
    }
    static MenuItem separator() { return MenuItem(); }
    const Value& value() const { return m_value; }

private:
    MenuItem() = default;
    Value m_value;  // nil for a separator
};

struct Menu {
    std::string caption;
    std::vector<MenuItem> items;
};

// The menu description for SetMenu.
Value menu_bar(std::initializer_list<Menu> menus);

}  // namespace rt
