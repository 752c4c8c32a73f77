/*
 * Turns menus into nested arrays, one (caption, items) pair per menu in the given order; a menu
 * without items keeps an empty array.
 */
#include "rtserver/objects/menu.h"

namespace rt {

Value menu_bar(std::initializer_list<Menu> menus)
{
    Array bar;
    for (const Menu& menu : menus) {
        Array items;
        for (const MenuItem& item : menu.items)
            items.push_back(item.value());
        bar.push_back(array(menu.caption, Value(std::move(items))));
    }
    return Value(std::move(bar));
}

}  // namespace rt
