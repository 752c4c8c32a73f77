/*
 * Checks a nested array of menus and copies it into Menu and MenuItem records, stopping at the
 * first entry of the wrong shape. Each menu is built apart and appended once all its items have
 * passed. After a failure the menus before the bad one are still in the result, so a caller has to
 * look at error first; an empty array gives no menus and no error.
 */
#include "client/menu_description.h"

namespace rt::client {

namespace {

bool is_pair_of_strings(const Value& v)
{
    // The size is tested first, so the indexing stays within the array.
    return v.is_array() && v.array().size() == 2 && v.array()[0].is_string() &&
           v.array()[1].is_string();
}

}  // namespace

MenuParse parse_menu(const Value& description)
{
    MenuParse parse;
    if (!description.is_array()) {
        parse.error = "the menu is not an array";
        return parse;
    }
    const Array& menus = description.array();
    for (std::size_t m = 0; m < menus.size(); ++m) {
        const Value& entry = menus[m];
        const std::string where = "menu " + std::to_string(m + 1);
        if (!entry.is_array() || entry.array().size() != 2 || !entry.array()[0].is_string() ||
            !entry.array()[1].is_array()) {
            parse.error = where + " is not [caption, items]";
            return parse;
        }
        Menu menu{entry.array()[0].string(), {}};
        const Array& items = entry.array()[1].array();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].is_nil()) {
                menu.items.push_back({true, {}, {}});
            } else if (is_pair_of_strings(items[i])) {
                menu.items.push_back({false, items[i].array()[0].string(), items[i].array()[1].string()});
            } else {
                // Positions count from 1: a number as second item of the third menu is reported as
                // "menu 3 item 2".
                parse.error = where + " item " + std::to_string(i + 1) +
                              " is neither [caption, command] nor nil";
                return parse;
            }
        }
        parse.menus.push_back(std::move(menu));
    }
    return parse;
}

}  // namespace rt::client
