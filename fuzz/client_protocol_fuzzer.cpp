// Drives the terminal's side of the protocol as a hostile server and a busy user would,
// together: the input is a script of steps (raw bytes from the server, frames built from a
// small vocabulary, the user's answers, events and window closes, the connection's end).
// The display is a fake that answers as a terminal does and walks the object tree after
// every step as a display would: a walk that comes by an object twice, an object in a
// container that does not list it, a gone object still in the table, or a wait for the
// reply to an event that the server does not answer aborts.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "fuzz_script.h"
#include "client/server_events.h"
#include "rtserver/client/terminal_protocol.h"
#include "rtserver/transport/frame.h"

namespace {

using fuzzing::check;
using fuzzing::Script;

using rt::Array;
using rt::Value;
using namespace rt::client;

constexpr std::array<std::string_view, 22> kNames{
    "$RtcFrameWindow", "$RtcMDIClientWindow", "$RtcMDIChildWindow", "$RtcDialog", "$RtcVLayout",
    "$RtcHLayout", "$RtcEditLayout", "$RtcLabel", "$RtcButton", "$RtcEdit", "RegisterEvent",
    "Show", "Destroy", "Add", "SetMenu", "MessageBox", "Execute", "Get", "Set", "#RtcMain",
    "return", "Blink"};
constexpr std::array<std::string_view, 5> kEvents{kClickEvent, kCloseEvent, kCommandEvent,
                                                  "dblclick", "rclick"};
// TIDs come from a small range, so that steps meet the objects of earlier steps.
constexpr int kTids = 12;

Value small_value(Script& script, std::uint32_t& flags, std::size_t position)
{
    const std::uint8_t b = script.byte();
    switch (b % 8) {
    case 0:
    case 1:
    case 2:
        if (position <= rt::frame::kMaxFlaggedElement)
            flags |= 1u << position;
        return Value(b / 8 % kTids + 1);
    case 3:
        return Value(b / 8 % kTids + 1);
    case 4:
        return Value(std::string(kEvents[b / 8 % kEvents.size()]));
    case 5:
        return Value(b % 2 == 0);
    case 6: {
        // A menu: [[title, [[caption, command], ...]]].
        Array items;
        for (int k = b / 8 % 3; k > 0; --k)
            items.push_back(rt::array("item", std::string(1, static_cast<char>('a' + k))));
        return rt::array(rt::array("Menu", Value(std::move(items))));
    }
    default:
        return Value();
    }
}

std::string built_frame(Script& script)
{
    const std::uint8_t head = script.byte();
    Array message{Value(std::string(kNames[(head & 0x7F) % kNames.size()]))};
    std::uint32_t flags = head & 0x80 ? 1u : 0u;
    const std::size_t count = script.byte() % 6;
    for (std::size_t k = 0; k < count; ++k)
        message.push_back(small_value(script, flags, message.size() + 1));
    return rt::frame::encode(flags, Value(std::move(message)));
}

// A display as a terminal has it: it keeps what awaits the user's answer and answers, as a
// terminal must, the boxes and runs whose window goes.
struct FakeDisplay : Display {
    struct Awaited {
        TerminalObjectRef on;
        bool is_box = false;
        std::optional<int> escape;
        Reply reply;
    };
    std::vector<Awaited> awaited;
    std::size_t problems = 0;

    void created(const TerminalObjectRef& object) override { check(!object->gone()); }
    void added(const TerminalObjectRef& container, const AddedChild& child) override
    {
        check(child.child->container() == container);
    }
    void shown(const TerminalObjectRef&, bool) override {}
    void destroyed(const TerminalObjectRef& object) override
    {
        check(object->gone());
        answer_gone();
    }
    void menu_set(const TerminalObjectRef&) override {}
    void edit_text_set(const TerminalObjectRef&) override {}
    void message_box(const MessageBoxRequest& box, Reply reply) override
    {
        awaited.push_back({box.owner, true, box.decoded.escape_answer, reply});
    }
    void execute(const TerminalObjectRef& dialog, Reply reply) override
    {
        awaited.push_back({dialog, false, std::nullopt, reply});
    }
    void problem(const std::string& text) override
    {
        check(!text.empty());
        // For reading what a failing input does: CLIENT_FUZZ_VERBOSE=1 fuzzer INPUT.
        if (std::getenv("CLIENT_FUZZ_VERBOSE"))
            std::fprintf(stderr, "problem: %s\n", text.c_str());
        ++problems;
    }

    void answer_gone()
    {
        for (Awaited& a : awaited) {
            if (a.on && a.on->gone() && !a.reply.answered())
                a.reply.send(a.escape ? Value(*a.escape) : Value());
        }
    }
};

// The walks a display makes, each checked to end: up from every object (the window it sits
// in, the window a click belongs to) and down from every container.
void walk_tree(const ObjectTable& table)
{
    const std::vector<TerminalObjectRef> objects = table.objects();
    for (const TerminalObjectRef& object : objects) {
        check(!object->gone());
        std::size_t steps = 0;
        for (TerminalObjectRef up = object; up; ++steps) {
            check(steps <= objects.size());
            up = up->container() ? up->container() : up->creator();
            check(!up || !up->gone());
        }
        for (const AddedChild& child : object->children()) {
            check(child.child->container() == object);
            check(table.find(child.child->tid()) == child.child);
        }
    }
    std::unordered_set<const TerminalObject*> seen;
    for (const TerminalObjectRef& root : objects) {
        if (root->container())
            continue;
        std::vector<const TerminalObject*> work{root.get()};
        while (!work.empty()) {
            const TerminalObject* next = work.back();
            work.pop_back();
            check(seen.insert(next).second);
            for (const AddedChild& child : next->children())
                work.push_back(child.child.get());
        }
    }
    check(seen.size() == objects.size());
}

TerminalObjectRef pick(const ObjectTable& table, Script& script)
{
    const TerminalObjectRef object = table.find(script.byte() % kTids + 1);
    return object;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Script script(data, size);
    FakeDisplay display;
    std::size_t sent = 0;
    TerminalProtocol protocol(display, [&](std::string_view bytes) { sent += bytes.size(); });
    const ObjectTable& table = protocol.objects();
    while (!script.done()) {
        const std::uint8_t step = script.byte();
        switch (step % 8) {
        case 0:  // raw bytes from the server
            protocol.feed(script.bytes(script.byte()));
            protocol.process();
            break;
        case 1:
        case 2:  // a frame of the vocabulary
            protocol.feed(built_frame(script));
            protocol.process();
            break;
        case 3: {  // the user answers the newest box or run, or an older one
            if (display.awaited.empty())
                break;
            const std::size_t back = step / 8 % 3;
            const std::size_t k = display.awaited.size() - 1 - std::min(back, display.awaited.size() - 1);
            display.awaited[k].reply.send(Value(script.byte() % 8));
            break;
        }
        case 4:
        case 5: {  // an event on an object
            const TerminalObjectRef object = pick(table, script);
            const std::string_view event = kEvents[script.byte() % kEvents.size()];
            protocol.report_event(object, event, event == kCommandEvent ? Array{Value("a")} : Array{});
            break;
        }
        case 6: {  // the user closes a window
            const TerminalObjectRef window = pick(table, script);
            if (window && is_window(window->kind())) {
                protocol.window_closed(window);
                display.answer_gone();
            }
            break;
        }
        default:
            if (step & 0x80)
                protocol.connection_closed();
            break;
        }
        walk_tree(table);
        // Only an event the server answers may wait for a reply: any other holds every
        // later event behind it for ever.
        for (const std::string& level : protocol.waits().levels()) {
            constexpr std::string_view kEventLevel = "event:";
            if (level.starts_with(kEventLevel))
                check(server_answers(std::string_view(level).substr(kEventLevel.size())));
        }
    }
    return 0;
}
