/*
 * Turns the text of one page message into a typed PageCommand or an InputRefusal.
 * parse_page_message() tests size, nesting, syntax and kind itself, then hands the object to
 * read(), which pulls out the fields of that kind through a Fields reader. The helpers throw
 * Refused at the first bad field, and parse_page_message() turns that into the returned refusal.
 * Fields notes each name asked for, so the check for surplus fields works only after read() has
 * finished.
 */
#include "page_input.h"

#include <algorithm>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include "gateway_settings.h"
#include "latin1_text.h"
#include "page_messages.h"
#include "rtserver/wire.h"

namespace web {

namespace {

using Json = nlohmann::json;

// A refusal raised inside the reading of one message; caught at its end.
struct Refused {
    std::string reason;
};

// The fields of one message, each named once by the reader; any other is refused.
class Fields {
public:
    // Keeps a reference only: the parsed object must outlive this reader and the pointers it gives
    // out.
    explicit Fields(const Json& object) : m_object(object) {}

    const Json* optional(std::string_view name)
    {
        // Noted even when the field is absent or later fails its check, since asking for a name is
        // what makes it allowed.
        m_known.insert(std::string(name));
        const auto it = m_object.find(name);
        return it == m_object.end() ? nullptr : &*it;
    }
    const Json& required(std::string_view name)
    {
        const Json* field = optional(name);
        if (!field)
            throw Refused{"\"" + std::string(name) + "\" is missing"};
        return *field;
    }
    // NOTE: the page's own texts (a field's name) are not echoed: they are untrusted.
    void no_others() const
    {
        for (const auto& item : m_object.items()) {
            if (item.key() != messages::kKind && !m_known.count(item.key()))
                throw Refused{"a field that this kind does not have"};
        }
    }

private:
    const Json& m_object;
    std::set<std::string, std::less<>> m_known;
};

// A whole number from `low` to `high`; floats, however whole, are refused, so that the page
// cannot name 1.5 or 1e300.
std::uint64_t whole(const Json& value, std::string_view name, std::uint64_t low, std::uint64_t high)
{
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n >= low && n <= high)
            return n;
    } else if (value.is_number_integer()) {
        // Parsed negatives land here. The sign is tested before the cast, as -1 would otherwise
        // become 18446744073709551615 and be compared as a huge number.
        const auto n = value.get<std::int64_t>();
        if (n >= 0 && static_cast<std::uint64_t>(n) >= low && static_cast<std::uint64_t>(n) <= high)
            return static_cast<std::uint64_t>(n);
    }
    throw Refused{"\"" + std::string(name) + "\" must be a whole number from " + std::to_string(low) +
                  " to " + std::to_string(high)};
}

// The conversion is exact because the range stops at 2^53; 9007199254740993 would round to its
// neighbour 9007199254740992 and name another object.
double tid(Fields& fields, std::string_view name = "tid")
{
    return static_cast<double>(whole(fields.required(name), name, 1, kMaxPageNumber));
}

std::uint64_t wait_id(Fields& fields, std::string_view name)
{
    return whole(fields.required(name), name, 1, kMaxPageNumber);
}

// A string of at most `limit` bytes of UTF-8, as the server's bytes.
std::string text(Fields& fields, std::string_view name, std::size_t limit)
{
    const Json& value = fields.required(name);
    if (!value.is_string())
        throw Refused{"\"" + std::string(name) + "\" must be a string"};
    const auto& utf8 = value.get_ref<const std::string&>();
    // The limit counts UTF-8 bytes before conversion, so "é" uses two of them though it is one
    // byte in Latin-1.
    if (utf8.size() > limit)
        throw Refused{"\"" + std::string(name) + "\" is longer than " + std::to_string(limit) + " bytes"};
    return utf8_to_latin1(utf8);
}

PageCommand read(std::string_view kind, Fields& fields)
{
    if (kind == messages::kClick)
        return Click{tid(fields)};
    if (kind == messages::kClose)
        return CloseRequest{tid(fields)};
    if (kind == messages::kCommand) {
        const double frame = tid(fields);
        return MenuCommand{frame, text(fields, "command", kMaxCommandBytes)};
    }
    if (kind == messages::kText) {
        const double edit = tid(fields);
        return TypedText{edit, text(fields, "text", kMaxTypedTextBytes)};
    }
    if (kind == messages::kAnswer) {
        const std::uint64_t box = wait_id(fields, "box");
        // Windows' button ids run from IDOK to IDCONTINUE.
        const auto button = whole(fields.required("button"), "button", rt::kIdOk, rt::kIdContinue);
        return BoxAnswer{box, static_cast<int>(button)};
    }
    // Reached for "endRun" alone, as the caller has already matched the kind against kKinds. A new
    // kind needs its own branch above, or it would be read as a run's end.
    RunEnd end{wait_id(fields, "run"), {}};
    // Absent means the run ends with nil; a present null is refused by whole(), not taken as
    // absent.
    if (const Json* button = fields.optional("button"))
        end.button = static_cast<double>(whole(*button, "button", 1, kMaxPageNumber));
    return end;
}

// In the order of PageCommand's alternatives.
constexpr std::string_view kKinds[] = {messages::kClick, messages::kCommand, messages::kClose,
                                       messages::kText,  messages::kAnswer,  messages::kEndRun};
// Catches a kind added on one side only. It compares counts, not order, and kind_of() relies on
// the order.
static_assert(std::size(kKinds) == std::variant_size_v<PageCommand>);

}  // namespace

std::variant<PageCommand, InputRefusal> parse_page_message(std::string_view text)
{
    // Comes before parsing, so an oversized message costs no parse.
    if (text.size() > kMaxPageMessageBytes)
        return InputRefusal{{}, "a message longer than " + std::to_string(kMaxPageMessageBytes) + " bytes"};
    bool too_deep = false;
    const Json parsed = Json::parse(
        text,
        [&](int depth, Json::parse_event_t event, Json&) {
            // `depth` counts the containers around the one that starts; the message is 1.
            const bool starts = event == Json::parse_event_t::object_start ||
                                event == Json::parse_event_t::array_start;
            // Stays set once true, so everything after the first container that is too deep is
            // dropped too.
            too_deep = too_deep || (starts && depth + 1 > kMaxPageMessageDepth);
            return !too_deep;
        },
        /*allow_exceptions=*/false);
    // Tested before the parse result, because rejected values are merely discarded and what
    // remains would give a misleading reason.
    if (too_deep)
        return InputRefusal{{}, "a message nested deeper than " + std::to_string(kMaxPageMessageDepth)};
    if (parsed.is_discarded())
        return InputRefusal{{}, "not JSON (or not UTF-8)"};
    if (!parsed.is_object())
        return InputRefusal{{}, "not a JSON object"};
    const auto kind_field = parsed.find(messages::kKind);
    if (kind_field == parsed.end() || !kind_field->is_string())
        return InputRefusal{{}, "no \"kind\" string"};
    const auto& kind = kind_field->get_ref<const std::string&>();
    if (std::find(std::begin(kKinds), std::end(kKinds), kind) == std::end(kKinds))
        return InputRefusal{{}, "an unknown kind"};
    Fields fields(parsed);
    try {
        PageCommand command = read(kind, fields);
        // Must follow read(): before it, no field name is known and each one except the kind would
        // be refused.
        fields.no_others();
        return command;
    } catch (const Refused& refused) {
        return InputRefusal{kind, refused.reason};
    }
}

std::string_view kind_of(const PageCommand& command)
{
    // The variant's index picks the name: a CloseRequest is alternative 2, and kKinds[2] is
    // "close".
    return kKinds[command.index()];
}

}  // namespace web
