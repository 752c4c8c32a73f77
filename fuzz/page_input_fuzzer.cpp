// Drives what the gateway reads from a page before anything is done with it: the first
// message (the attach request), then messages through one session's input gate on a clock
// that the input drives, each also read by parse_page_message alone. Messages are raw
// bytes or built from a small vocabulary of kinds, fields and values, whose outcome the
// target knows from the rules of page_messages.h. It aborts when a message breaks those
// rules and is not refused, or a sound one is refused; when an accepted command, written
// back as the page spells it, reads as another; when a refusal's reason is not one line of
// the gateway's own text (the page's texts are never echoed); and when the gate lets more
// actions, or more messages of every kind, through than its rates allow, or answers
// otherwise than the reader alone.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "fuzz_script.h"
#include "attach_request.h"
#include "input_gate.h"
#include "latin1_text.h"
#include "mirror_display.h"
#include "page_input.h"
#include "page_messages.h"
#include "rtserver/wire.h"
#include "session_token.h"

namespace {

using fuzzing::check;
using fuzzing::Script;

using Json = nlohmann::json;
using namespace web;

// A refusal says why in one line of the gateway's own words: printable ASCII only, and
// "of" is empty or a kind the gateway knows. It goes back to the page as JSON.
void check_refusal(const InputRefusal& refusal)
{
    check(!refusal.reason.empty());
    for (const char c : refusal.reason)
        check(c >= 0x20 && c < 0x7F);
    constexpr std::array<std::string_view, 8> kOf{"", messages::kAttach, messages::kClick,
                                                  messages::kCommand, messages::kClose, messages::kText,
                                                  messages::kAnswer, messages::kEndRun};
    check(std::find(kOf.begin(), kOf.end(), refusal.of) != kOf.end());
    // The strict dump throws on a text that is not UTF-8.
    const std::string text = refused_message(refusal).dump();
    check(Json::parse(text)["reason"] == refusal.reason);
}

// ---- The attach request ----

struct AttachCase {
    std::string_view text;
    bool accepted;
};
// NOTE: chosen by a byte: append new cases at the end only, so that saved inputs keep
// their meaning.
constexpr std::array<AttachCase, 12> kAttachCases{{
    {R"({"kind": "attach"})", true},
    {R"({"kind": "attach", "token": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})", true},
    {R"({"kind": "attach", "token": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde"})", false},
    {R"({"kind": "attach", "token": "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef"})", false},
    {R"({"kind": "attach", "token": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0"})", false},
    {R"({"kind": "attach", "token": 12})", false},
    {R"({"kind": "attach", "token": null})", false},
    {R"({"kind": "attach", "tid": 1})", false},
    {R"({"kind": "click", "tid": 1})", false},
    {R"(["attach"])", false},
    {R"({"token": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})", false},
    {R"({"kind": "attach", "token": "", "kind": "attach"})", false},
}};

void attach(Script& script)
{
    const std::uint8_t how = script.byte();
    std::string text;
    const AttachCase* known = nullptr;
    if (how % 2 == 0) {
        text = std::string(script.bytes(script.byte()));
    } else {
        known = &kAttachCases[how / 2 % kAttachCases.size()];
        text = std::string(known->text);
    }
    const auto read = parse_attach_request(text);
    if (const auto* refusal = std::get_if<InputRefusal>(&read)) {
        check(refusal->of == messages::kAttach);
        check_refusal(*refusal);
        check(!known || !known->accepted);
        return;
    }
    const AttachRequest& request = std::get<AttachRequest>(read);
    check(!request.token || SessionToken::parse(*request.token));
    check(!known || known->accepted);
}

// ---- The page's messages ----

// The fields of every kind, required ones first; endRun's "button" is optional.
struct KindRule {
    std::string_view kind;
    std::array<std::string_view, 2> fields;
};
constexpr std::array<KindRule, 6> kKindRules{{
    {messages::kClick, {"tid", ""}},
    {messages::kCommand, {"tid", "command"}},
    {messages::kClose, {"tid", ""}},
    {messages::kText, {"tid", "text"}},
    {messages::kAnswer, {"box", "button"}},
    {messages::kEndRun, {"run", "button"}},
}};

// NOTE: chosen by a byte: append new names at the end only, so that saved inputs keep
// their meaning.
constexpr std::array<std::string_view, 10> kKindNames{
    messages::kClick, messages::kCommand, messages::kClose, messages::kText, messages::kAnswer,
    messages::kEndRun, "clicks", "attach", "Click", ""};
constexpr std::array<std::string_view, 10> kFieldNames{"tid", "command", "text", "box", "button",
                                                      "run", "kind", "extra", "Tid", "tid "};

// Values at both edges of every field's range; appended to at the end only.
Json field_value(std::uint8_t b)
{
    switch (b % 26) {
    case 0: return 1;
    case 1: return 0;
    case 2: return kMaxPageNumber;
    case 3: return kMaxPageNumber + 1;
    case 4: return -1;
    case 5: return 1.5;
    case 6: return 1e300;
    case 7: return rt::kIdContinue;
    case 8: return rt::kIdContinue + 1;
    case 9: return "1";
    case 10: return true;
    case 11: return nullptr;
    case 12: return Json::array();
    case 13: return Json{{"a", {{"b", {{"c", Json::object()}}}}}};
    case 14: return "";
    case 15: return "Caf\xc3\xa9";
    case 16: return std::string(kMaxCommandBytes, 'a');
    case 17: return std::string(kMaxCommandBytes + 1, 'a');
    case 18: return std::string(kMaxTypedTextBytes, 'b');
    case 19: return std::string(kMaxTypedTextBytes + 1, 'b');
    case 20: return "\xe2\x82\xac and \xc3\xa9";
    case 21: return 3.0;
    case 22: return std::uint64_t{18446744073709551615ull};
    case 23: return std::int64_t{-9223372036854775807ll - 1};
    case 24: return 4;
    default: {
        std::string text;
        for (std::size_t k = 0; k < kMaxTypedTextBytes / 2; ++k)
            text += "\xc3\xa9";
        return text;
    }
    }
}

bool is_whole_in(const Json& v, std::uint64_t low, std::uint64_t high)
{
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>() >= low && v.get<std::uint64_t>() <= high;
    if (v.is_number_integer())
        return v.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(v.get<std::int64_t>()) >= low &&
               static_cast<std::uint64_t>(v.get<std::int64_t>()) <= high;
    return false;
}

bool is_text_within(const Json& v, std::size_t limit)
{
    return v.is_string() && v.get_ref<const std::string&>().size() <= limit;
}

// Whether the field of the kind holds a value the rules allow.
bool field_sound(std::string_view kind, std::string_view field, const Json& v)
{
    if (field == "command")
        return is_text_within(v, kMaxCommandBytes);
    if (field == "text")
        return is_text_within(v, kMaxTypedTextBytes);
    if (field == "button" && kind == messages::kAnswer)
        return is_whole_in(v, rt::kIdOk, rt::kIdContinue);
    return is_whole_in(v, 1, kMaxPageNumber);
}

// Whether page_messages.h's rules accept the message: a known kind, each required field
// present and sound, an optional one sound when present, and no other field.
bool sound(const Json& message)
{
    const auto kind_field = message.find(messages::kKind);
    if (kind_field == message.end() || !kind_field->is_string())
        return false;
    const std::string& kind = kind_field->get_ref<const std::string&>();
    const KindRule* rule = nullptr;
    for (const KindRule& r : kKindRules)
        rule = r.kind == kind ? &r : rule;
    if (!rule)
        return false;
    for (std::size_t k = 0; k < rule->fields.size(); ++k) {
        const std::string_view field = rule->fields[k];
        if (field.empty())
            continue;
        const auto it = message.find(field);
        const bool optional = kind == messages::kEndRun && field == "button";
        if (it == message.end() ? !optional : !field_sound(kind, field, *it))
            return false;
    }
    for (const auto& item : message.items()) {
        const bool named = item.key() == messages::kKind || item.key() == rule->fields[0] ||
                           item.key() == rule->fields[1];
        if (!named || item.key().empty())
            return false;
    }
    return true;
}

// A command as the page spells it; texts back in UTF-8.
Json page_form(const PageCommand& command)
{
    Json out = {{messages::kKind, kind_of(command)}};
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Click> || std::is_same_v<T, CloseRequest>) {
                out["tid"] = static_cast<std::uint64_t>(c.tid);
            } else if constexpr (std::is_same_v<T, MenuCommand>) {
                out["tid"] = static_cast<std::uint64_t>(c.tid);
                out["command"] = latin1_to_utf8(c.command);
            } else if constexpr (std::is_same_v<T, TypedText>) {
                out["tid"] = static_cast<std::uint64_t>(c.tid);
                out["text"] = latin1_to_utf8(c.text);
            } else if constexpr (std::is_same_v<T, BoxAnswer>) {
                out["box"] = c.box;
                out["button"] = c.button;
            } else {
                out["run"] = c.run;
                if (c.button)
                    out["button"] = static_cast<std::uint64_t>(*c.button);
            }
        },
        command);
    return out;
}

// Every number the command names is a whole number of the page's range.
void check_numbers(const PageCommand& command)
{
    const auto in_range = [](double n) { return n >= 1 && n <= static_cast<double>(kMaxPageNumber) && n == std::trunc(n); };
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, BoxAnswer>) {
                check(c.box >= 1 && c.box <= kMaxPageNumber);
                check(c.button >= rt::kIdOk && c.button <= rt::kIdContinue);
            } else if constexpr (std::is_same_v<T, RunEnd>) {
                check(c.run >= 1 && c.run <= kMaxPageNumber);
                check(!c.button || in_range(*c.button));
            } else {
                check(in_range(c.tid));
            }
        },
        command);
}

std::string built_message(Script& script, Json& built)
{
    built = Json::object();
    const std::uint8_t head = script.byte();
    if (head % 8 != 7)
        built[messages::kKind] = kKindNames[head / 8 % kKindNames.size()];
    for (int k = script.byte() % 5; k > 0; --k) {
        const std::string_view name = kFieldNames[script.byte() % kFieldNames.size()];
        built[std::string(name)] = field_value(script.byte());
    }
    return built.dump();
}

struct GateSetting {
    double burst;
    double per_second;
};
// Appended to at the end only.
constexpr std::array<GateSetting, 4> kGateSettings{{
    {kDefaultInputBurst, kDefaultInputPerSecond}, {1, 1}, {3, 0.5}, {10, 1000}}};

// How far the clock moves before a message: up to 63 units of a millisecond to a minute.
Clock::duration clock_step(std::uint8_t b)
{
    using namespace std::chrono;
    constexpr std::array<Clock::duration, 4> kUnits{milliseconds(1), milliseconds(10), seconds(1), minutes(1)};
    return kUnits[b % 4] * (b / 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Script script(data, size);
    const GateSetting setting = kGateSettings[script.byte() % kGateSettings.size()];
    GatewaySettings settings;
    settings.input_burst = setting.burst;
    settings.input_per_second = setting.per_second;
    const Clock::time_point start{std::chrono::hours(1)};
    Clock::time_point now = start;
    InputGate gate(settings, now);
    attach(script);
    std::uint64_t actions = 0;
    std::uint64_t admitted = 0;
    while (!script.done()) {
        now += clock_step(script.byte());
        const std::uint8_t how = script.byte();
        Json built;
        std::string text;
        if (how % 2 == 0) {
            const std::size_t length = script.byte() | std::size_t{script.byte()} << 8;
            text = std::string(script.bytes(length));
        } else {
            text = built_message(script, built);
        }

        const auto read = parse_page_message(text);
        const PageCommand* command = std::get_if<PageCommand>(&read);
        if (command) {
            check(text.size() <= kMaxPageMessageBytes);
            check_numbers(*command);
            const auto again = parse_page_message(page_form(*command).dump());
            check(std::holds_alternative<PageCommand>(again));
            check(page_form(std::get<PageCommand>(again)) == page_form(*command));
        } else {
            check_refusal(std::get<InputRefusal>(read));
        }
        if (how % 2 == 1 && text.size() <= kMaxPageMessageBytes)
            check((command != nullptr) == sound(built));

        // The gate reads as the reader alone does, or refuses for the rate and counts it.
        const std::uint64_t over_rate = gate.over_rate();
        const auto gated = gate.admit(text, now);
        if (gate.over_rate() != over_rate) {
            check(gate.over_rate() == over_rate + 1);
            check(std::holds_alternative<InputRefusal>(gated));
            check_refusal(std::get<InputRefusal>(gated));
            continue;
        }
        ++admitted;
        if (const auto* passed = std::get_if<PageCommand>(&gated)) {
            check(command && page_form(*passed) == page_form(*command));
            if (!std::holds_alternative<TypedText>(*passed))
                ++actions;
        } else {
            check(!command);
            check(std::get<InputRefusal>(gated).reason == std::get<InputRefusal>(read).reason);
        }
        const double seconds = std::chrono::duration<double>(now - start).count();
        check(static_cast<double>(actions) <= setting.burst + setting.per_second * seconds + 1e-6);
        check(static_cast<double>(admitted) <=
              kMessageBoundFactor * (setting.burst + setting.per_second * seconds) + 1e-6);
    }
    return 0;
}
