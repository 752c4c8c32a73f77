#pragma once
// The client library's objects, menus and boxes in the page's JSON form (page_messages.h
// says what each field means).

#include <nlohmann/json.hpp>

#include "rtserver/client/display.h"
#include "rtserver/client/terminal_object.h"

namespace web {

using Json = nlohmann::json;

// A number as JSON: a whole number that a double holds exactly as an integer, else as it is.
Json number_json(double n);
// A message of the kind, with no further fields yet.
Json message_of(std::string_view kind);
// A value of the wire as JSON: nil null, logicals and numbers as they are, strings as text,
// arrays element by element, an object as {"tid": n}; a date or callback (which no server
// sends to a terminal) as null.
Json value_json(const rt::Value& value);
// The object as "snapshot" and "created" describe it.
Json object_json(const rt::client::TerminalObject& object);
// The object as object_json describes it, without "children"; and one of its children.
Json object_fields_json(const rt::client::TerminalObject& object);
Json added_child_json(const rt::client::AddedChild& added);
// A frame's menu description as "menus"; an empty array for one that cannot be read (the
// protocol checked it before keeping it).
Json menus_json(const rt::Value& menu);
// A message as the page is sent it: one line of JSON. Texts are UTF-8 already (latin1_text.h);
// should a byte that is not slip through, it is replaced rather than the session ended.
std::string message_text(const Json& message);
// The box's fields of "messageBox", with its id and without the kind.
Json message_box_fields(std::uint64_t box_id, const rt::client::MessageBoxRequest& box);

}  // namespace web
