#pragma once
// The menu description of "SetMenu": top-level menus, each [caption, items], each item
// [caption, command string] or nil for a separator.

#include <optional>
#include <string>
#include <vector>

#include "rtserver/runtime/value.h"

namespace rt::client {

struct MenuItem {
    bool separator = false;
    std::string caption;
    std::string command;
};

struct Menu {
    std::string caption;
    std::vector<MenuItem> items;
};

struct MenuParse {
    std::vector<Menu> menus;
    std::string error;  // empty when the description was well formed
};

// Reads a menu description; the error names the first entry that is not of the form above.
MenuParse parse_menu(const Value& description);

}  // namespace rt::client
