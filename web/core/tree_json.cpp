/*
 * Builds JSON values from the client library's objects, which message_text() then turns into the
 * text for the page. object_json() is object_fields_json() plus a list made with
 * added_child_json(); SnapshotWriter calls those two helpers itself for an object it writes in
 * pieces, so a field added in object_json() alone would be lost there. Arguments and the extra
 * values of a child go through value_json(), which relies on number_json() for numbers and
 * latin1_to_utf8() for strings.
 */
#include "tree_json.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "client/menu_description.h"
#include "latin1_text.h"
#include "page_messages.h"

namespace web {

namespace {

std::string_view icon_name(rt::client::BoxIcon icon)
{
    // A value outside the enumerators also ends as "none", since the return follows the switch.
    switch (icon) {
    case rt::client::BoxIcon::Error: return "error";
    case rt::client::BoxIcon::Question: return "question";
    case rt::client::BoxIcon::Warning: return "warning";
    case rt::client::BoxIcon::Information: return "information";
    case rt::client::BoxIcon::None: break;
    }
    return "none";
}

Json tid_or_null(const rt::client::TerminalObjectRef& object)
{
    return object ? number_json(object->tid()) : Json(nullptr);
}

}  // namespace

Json number_json(double n)
{
    // Whole numbers that a double holds exactly read as integers ("3", not "3.0").
    constexpr double kExact = 9007199254740992.0;  // 2^53
    // The bounds are strict: 2^53 stays a double, because 2^53 + 1 rounds to it as well. 3.0
    // becomes 3, 3.5 fails the trunc test, and NaN fails the comparisons and is passed on as a
    // double.
    if (n > -kExact && n < kExact && n == std::trunc(n))
        return static_cast<std::int64_t>(n);
    return n;
}

Json message_of(std::string_view kind)
{
    Json message = Json::object();
    message[messages::kKind] = kind;
    return message;
}

Json value_json(const rt::Value& value)
{
    // NOTE: arrays from the server nest as deep as it likes: an explicit stack, so that a
    // deep one cannot take this thread's stack.
    struct Level {
        const rt::Array* array;
        std::size_t next;
        Json built;
    };
    auto scalar = [](const rt::Value& v) -> Json {
        if (v.is_logical())
            return v.logical();
        if (v.is_number())
            return number_json(v.number());
        if (v.is_string())
            return latin1_to_utf8(v.string());
        if (const auto object = rt::client::as_terminal_object(v))
            return Json{{"tid", number_json(object->tid())}};
        return nullptr;
    };
    if (!value.is_array())
        return scalar(value);
    // Each level is an array being built, the innermost last. For {1, {2, 3}}, 1 goes into the
    // outer level, the inner array is pushed and takes 2 and 3, then it is popped and appended to
    // the outer one, which is returned.
    std::vector<Level> stack;
    stack.push_back({&value.array(), 0, Json::array()});
    for (;;) {
        Level& top = stack.back();
        if (top.next == top.array->size()) {
            // Moved out before pop_back(), which destroys the level that top refers to.
            Json done = std::move(top.built);
            stack.pop_back();
            if (stack.empty())
                return done;
            stack.back().built.push_back(std::move(done));
            continue;
        }
        // The index moves on before a push, because the push may reallocate the stack and leave
        // top dangling; the outer array later resumes after this element.
        const rt::Value& element = (*top.array)[top.next++];
        if (element.is_array())
            stack.push_back({&element.array(), 0, Json::array()});
        else
            top.built.push_back(scalar(element));
    }
}

Json object_json(const rt::client::TerminalObject& object)
{
    Json children = Json::array();
    // Children go in by TID with their extra values, not as full objects, so this does not recurse
    // into the tree.
    for (const rt::client::AddedChild& added : object.children())
        children.push_back(added_child_json(added));
    Json described = object_fields_json(object);
    described["children"] = std::move(children);
    return described;
}

Json object_fields_json(const rt::client::TerminalObject& object)
{
    Json args = Json::array();
    for (const rt::Value& argument : object.arguments())
        args.push_back(value_json(argument));
    Json events = Json::array();
    // Names come out in the order of kKnownEvents; an event outside that list is not reported.
    for (std::string_view name : rt::kKnownEvents) {
        if (object.has_event(name))
            events.push_back(name);
    }
    Json described = {
        {"tid", number_json(object.tid())},
        {"type", rt::client::kind_name(object.kind())},
        {"text", latin1_to_utf8(object.text())},
        {"args", std::move(args)},
        {"events", std::move(events)},
        {"shown", object.shown()},
        {"creator", tid_or_null(object.creator())},
        {"container", tid_or_null(object.container())},
    };
    // A frame without a menu has no "menus" key at all, while one whose menu fails to parse has an
    // empty array.
    if (object.kind() == rt::client::ObjectKind::FrameWindow && !object.menu().is_nil())
        described["menus"] = menus_json(object.menu());
    if (object.kind() == rt::client::ObjectKind::Edit)
        described["editText"] = latin1_to_utf8(object.edit_text());
    return described;
}

Json added_child_json(const rt::client::AddedChild& added)
{
    return {{"tid", number_json(added.child->tid())},
            {"second", value_json(added.second)},
            {"third", value_json(added.third)},
            {"fourth", value_json(added.fourth)}};
}

Json menus_json(const rt::Value& menu)
{
    Json menus = Json::array();
    const rt::client::MenuParse parse = rt::client::parse_menu(menu);
    if (!parse.error.empty())
        return menus;
    for (const rt::client::Menu& m : parse.menus) {
        Json items = Json::array();
        for (const rt::client::MenuItem& item : m.items) {
            if (item.separator)
                items.push_back({{"separator", true}});
            else
                items.push_back({{"caption", latin1_to_utf8(item.caption)},
                                 {"command", latin1_to_utf8(item.command)}});
        }
        menus.push_back({{"caption", latin1_to_utf8(m.caption)}, {"items", std::move(items)}});
    }
    return menus;
}

std::string message_text(const Json& message)
{
    // The -1 gives text without line breaks or padding, which SnapshotWriter needs when it cuts
    // off a single brace. The false leaves UTF-8 unescaped, and the default error handler would
    // throw on invalid bytes.
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json message_box_fields(std::uint64_t box_id, const rt::client::MessageBoxRequest& box)
{
    Json buttons = Json::array();
    for (const rt::client::BoxButton& button : box.decoded.buttons)
        buttons.push_back({{"id", button.id}, {"caption", std::string(button.caption)}});
    const auto& decoded = box.decoded;
    // default_button is an index, but the page gets that button's id: with ids 6 and 7 and index 1
    // it gets 7. Without buttons the index is not used and null is sent.
    return {
        {"box", box_id},
        {"owner", tid_or_null(box.owner)},
        {"text", latin1_to_utf8(box.text)},
        {"caption", latin1_to_utf8(box.caption)},
        {"style", number_json(box.style)},
        {"icon", icon_name(decoded.icon)},
        {"buttons", std::move(buttons)},
        {"defaultButton", decoded.buttons.empty() ? Json(nullptr)
                                                  : Json(decoded.buttons[decoded.default_button].id)},
        {"escape", decoded.escape_answer ? Json(*decoded.escape_answer) : Json(nullptr)},
    };
}

}  // namespace web
