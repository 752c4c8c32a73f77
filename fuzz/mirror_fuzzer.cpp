// Drives the gateway's mirror of one session as a hostile server and a hostile page would,
// together: the input is a script of steps, each chosen by a byte: frames from the server
// (raw bytes, or built from a vocabulary of commands with the wire's own encoder), the
// page's commands, the connection's end, and a step that repeats the next one up to
// kMaxRepeat times, which builds trees of thousands of objects, long runs of destroys and
// stacks of waiting boxes from a few bytes.
//
// The first byte chooses the session's bounds (some small, so that a few repeats pass
// them) and the size of the snapshot's pieces. Every message the mirror sends for the
// page must read back as the same JSON, and is applied to a model of the page's tree and
// waits, as the page applies it; after every step the model must equal the client
// library's object table and the snapshot, object for object, and its waits the
// snapshot's "waits", whose windows must still be there; the snapshot written in pieces
// must join to its text. A command the mirror refuses must have changed nothing; once the
// session is over, every command is refused. A session past its bounds ends as the
// gateway ends it, and its page is told why. The mirror's own work (MirrorDisplay::steps)
// must follow what changed: a step that walks what the tree holds aborts.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_script.h"
#include "client/server_events.h"
#include "latin1_text.h"
#include "mirror_display.h"
#include "page_messages.h"
#include "rtserver/client/object_kind.h"
#include "rtserver/client/terminal_protocol.h"
#include "rtserver/transport/frame.h"
#include "rtserver/transport/frame_reader.h"
#include "rtserver/wire.h"
#include "snapshot_writer.h"
#include "tree_json.h"

namespace {

using fuzzing::check;
using fuzzing::Script;

using rt::Array;
using rt::Value;
using namespace rt::client;
using namespace web;

// Steps carried out for one input, each repetition counted: enough for thousands of
// objects or waits and to pass the smaller bounds below, few enough for a quick input.
constexpr std::uint64_t kStepBudget = 1u << 13;
// The most times one step repeats.
constexpr std::size_t kMaxRepeat = 4096;
// TIDs that steps name by a small number, so that they meet the objects of earlier steps;
// fresh TIDs (one more each time a step takes one) start after them.
constexpr int kSmallTids = 16;
constexpr double kFirstFreshTid = 100;
// The whole tree is compared after every step while it is small, and once it is not, after
// a step once the work of the steps since the last comparison is a few times what that
// comparison was, so that the comparisons cost less than the steps did: a step counts one,
// and one more for every so many bytes of frames and of messages for the page; a
// comparison one for every so many bytes of its snapshot.
constexpr std::size_t kWorkBytes = 256;
constexpr std::size_t kSmallComparison = 64;
constexpr std::size_t kWorkPerComparison = 4;
// The mirror's own work for one step, at most, for each change the page is told of (a
// message, a TID gone) and for the step itself. A sweep that walks every object or every
// wait per change passes it at a few hundred objects.
constexpr std::uint64_t kMirrorStepsPerChange = 16;

// NOTE: every table below is chosen from by a byte of the input: append new entries at the
// end only, so that saved inputs (the corpus, the regressions) keep their meaning.
enum class Step {
    RawBytes,
    VocabularyFrame,
    Create,
    RegisterEvent,
    Show,
    Destroy,
    Add,
    SetMenu,
    MessageBox,
    Execute,
    SetOrGet,
    MainLoop,
    Return,
    PageClick,
    PageCommand,
    PageClose,
    PageText,
    PageAnswer,
    PageEndRun,
    Repeat,
    ServerCloses,
    UntrustedLength,
};
constexpr int kSteps = 22;

// The creation commands, in the order of ObjectKind.
constexpr std::array<std::string_view, 10> kCreations{
    "$RtcFrameWindow", "$RtcMDIClientWindow", "$RtcMDIChildWindow", "$RtcDialog", "$RtcVLayout",
    "$RtcHLayout",     "$RtcEditLayout",      "$RtcLabel",          "$RtcButton", "$RtcEdit"};
constexpr std::array<std::string_view, 22> kNames{
    "$RtcFrameWindow", "$RtcMDIClientWindow", "$RtcMDIChildWindow", "$RtcDialog", "$RtcVLayout",
    "$RtcHLayout", "$RtcEditLayout", "$RtcLabel", "$RtcButton", "$RtcEdit", "RegisterEvent",
    "Show", "Destroy", "Add", "SetMenu", "MessageBox", "Execute", "Get", "Set", "#RtcMain",
    "return", "Blink"};
constexpr std::array<std::string_view, 5> kEvents{rt::kClickEvent, rt::kCloseEvent, rt::kCommandEvent,
                                                  "dblclick", ""};
constexpr std::array<std::string_view, 4> kCommands{"a", "b", "x", "\xe9"};
constexpr std::array<double, 12> kStyles{0, 1, 2, 3, 4, 5, 6, 0x24, 0x30, 0x40, 0x113, -1};
struct Bounds {
    std::size_t objects;
    std::size_t bytes;
    std::size_t waits;
    std::size_t snapshot_piece;
};
constexpr std::array<Bounds, 4> kBounds{{
    {kDefaultMaxSessionObjects, kDefaultMaxSessionBytes, kDefaultMaxSessionWaits, kSnapshotPieceBytes},
    {256, 64 * 1024, 16, 1},
    {4096, 1024 * 1024, 4096, 97},
    {1, 1, 1, 4096},
}};
// Sizes of the long texts a server may send.
constexpr std::array<std::size_t, 4> kLongTexts{1024, 64 * 1024, 1024 * 1024, 256 * 1024};

// A frame as a server writes it, the objects' elements flagged.
class FrameBuilder {
public:
    explicit FrameBuilder(std::string_view name) : m_message{Value(std::string(name))} {}
    FrameBuilder& object(double tid)
    {
        m_message.push_back(Value(tid));
        if (m_message.size() <= rt::frame::kMaxFlaggedElement)
            m_flags |= 1u << m_message.size();
        return *this;
    }
    FrameBuilder& value(Value v)
    {
        m_message.push_back(std::move(v));
        return *this;
    }
    std::string encode(bool await) const
    {
        return rt::frame::encode(m_flags | (await ? rt::frame::kAwaitBit : 0u), Value(m_message));
    }

private:
    Array m_message;
    std::uint32_t m_flags = 0;
};

// The page's copy of the tree and its waits, changed message by message as the page
// changes its own.
class PageModel {
public:
    struct Child {
        double tid = 0;
        Json second, third, fourth;
    };
    struct Object {
        Json fields;  // the object's JSON but for its events, container and children
        std::set<std::string, std::less<>> events;
        double container = 0;
        std::uint64_t place = 0;                  // its key among its container's children
        std::map<std::uint64_t, Child> children;  // in the order of "Add"
    };

    void apply(const Json& message)
    {
        const std::string& kind = message.at("kind").get_ref<const std::string&>();
        if (kind == messages::kCreated) {
            const Json& described = message.at("object");
            const double tid = described.at("tid").get<double>();
            check(!objects.count(tid));
            check(described.at("children").empty() && described.at("container").is_null());
            Object object;
            object.fields = described;
            for (const Json& event : described.at("events"))
                object.events.insert(event.get<std::string>());
            object.fields.erase("events");
            object.fields.erase("children");
            object.fields.erase("container");
            objects.emplace(tid, std::move(object));
        } else if (kind == messages::kRegistered) {
            const std::string& event = message.at("event").get_ref<const std::string&>();
            if (rt::is_known_event(event))
                find(message.at("tid")).events.insert(event);
        } else if (kind == messages::kAdded) {
            const double child_tid = message.at("child").get<double>();
            Object& container = find(message.at("container"));
            Object& child = find(message.at("child"));
            leave_container(child);
            child.container = message.at("container").get<double>();
            child.place = m_next_place++;
            container.children.emplace(
                child.place, Child{child_tid, message.at("second"), message.at("third"), message.at("fourth")});
        } else if (kind == messages::kShown) {
            find(message.at("tid")).fields["shown"] = message.at("visible");
        } else if (kind == messages::kDestroyed) {
            check(!message.at("tids").empty());
            for (const Json& tid : message.at("tids")) {
                leave_container(find(tid));
                objects.erase(tid.get<double>());
            }
        } else if (kind == messages::kMenu) {
            find(message.at("tid")).fields["menus"] = message.at("menus");
        } else if (kind == messages::kEditText) {
            set_edit_text(message.at("tid").get<double>(), message.at("text"));
        } else if (kind == messages::kMessageBox || kind == messages::kDialogRun) {
            const std::uint64_t id = message.at(kind == messages::kMessageBox ? "box" : "run").get<std::uint64_t>();
            check(id > m_last_wait);
            m_last_wait = id;
            if (const Json& on = message.at(kind == messages::kMessageBox ? "owner" : "dialog"); !on.is_null())
                find(on);
            waits.push_back(message);
        } else if (kind == messages::kAnswered) {
            const bool box = message.contains("box");
            const std::uint64_t id = message.at(box ? "box" : "run").get<std::uint64_t>();
            const auto it = std::find_if(waits.begin(), waits.end(), [&](const Json& w) {
                return w.contains(box ? "box" : "run") && w.at(box ? "box" : "run") == id;
            });
            check(it != waits.end());
            waits.erase(it);
        } else if (kind == messages::kProblem) {
            check(message.at("text").is_string());
        } else if (kind == messages::kEnded || kind == messages::kLost) {
            check(over.empty());
            over = kind;
            if (kind == messages::kLost)
                lost_reason = message.at("reason").get<std::string>();
        } else {
            check(false);  // a kind the page does not know
        }
    }

    void set_edit_text(double tid, const Json& text)
    {
        Object& edit = find(Json(tid));
        check(edit.fields.at("type") == "Edit");
        edit.fields["text"] = text;
        edit.fields["editText"] = text;
    }

    // The object as the snapshot describes it.
    Json object_json(const Object& object) const
    {
        Json described = object.fields;
        Json events = Json::array();
        for (std::string_view name : rt::kKnownEvents) {
            if (object.events.count(name))
                events.push_back(name);
        }
        described["events"] = std::move(events);
        described["container"] = object.container ? number_json(object.container) : Json(nullptr);
        Json children = Json::array();
        for (const auto& [place, child] : object.children)
            children.push_back({{"tid", number_json(child.tid)}, {"second", child.second},
                                {"third", child.third}, {"fourth", child.fourth}});
        described["children"] = std::move(children);
        return described;
    }

    Object& find(const Json& tid)
    {
        const auto it = objects.find(tid.get<double>());
        check(it != objects.end());
        return it->second;
    }

    std::map<double, Object> objects;
    std::vector<Json> waits;  // innermost last
    std::string over;         // "ended" or "lost" once the page is told
    std::string lost_reason;

private:
    void leave_container(Object& object)
    {
        if (const auto holder = objects.find(object.container); holder != objects.end())
            check(holder->second.children.erase(object.place) == 1);
        object.container = 0;
    }

    std::uint64_t m_next_place = 1;
    std::uint64_t m_last_wait = 0;
};

// What the page sees of the JSON: the text sent, read back; `bytes` counts its length.
Json as_sent(const Json& message, std::size_t* bytes = nullptr)
{
    // The strict dump throws on a text that is not UTF-8: every text must be UTF-8 already.
    const std::string text = message.dump();
    Json read = Json::parse(text);
    check(read == message);
    if (bytes)
        *bytes += text.size();
    return read;
}

class Session {
public:
    explicit Session(const Bounds& bounds)
        : m_bounds(bounds),
          m_mirror(
              [this](Json message) {
                  ++m_messages;
                  // For reading what an input does: MIRROR_FUZZ_VERBOSE=1 fuzzer INPUT.
                  if (m_verbose)
                      std::fprintf(stderr, "page: %.200s\n", message_text(message).c_str());
                  if (message.at("kind") == messages::kDestroyed)
                      m_changes += message.at("tids").size();
                  m_page.apply(as_sent(message, &m_work_bytes));
              },
              settings(bounds)),
          m_protocol(m_mirror, [this](std::string_view bytes) {
              m_to_server_bytes += bytes.size();
              m_to_server.feed(bytes);
          })
    {
        m_mirror.attach(&m_protocol);
    }

    static GatewaySettings settings(const Bounds& bounds)
    {
        GatewaySettings settings;
        settings.max_session_objects = bounds.objects;
        settings.max_session_bytes = bounds.bytes;
        settings.max_session_waits = bounds.waits;
        return settings;
    }

    void run(Script& script)
    {
        while (!script.done() && m_budget > 0)
            step(script);
        compare_whole();
    }

private:
    void step(Script& script)
    {
        if (m_budget == 0)
            return;
        --m_budget;
        ++m_work;
        const std::uint64_t mirror_steps = m_mirror.steps();
        const std::size_t messages = m_messages;
        const std::size_t changes = m_changes;
        const std::uint8_t choice = script.byte();
        switch (static_cast<Step>(choice % kSteps)) {
        case Step::RawBytes: server(std::string(script.bytes(script.byte()))); break;
        case Step::VocabularyFrame: server(vocabulary_frame(script)); break;
        case Step::Create: create(script); break;
        case Step::RegisterEvent:
            server(FrameBuilder("RegisterEvent").object(pick(script)).value(event(script)).encode(false));
            break;
        case Step::Show: server(FrameBuilder("Show").object(pick(script)).value(value(script)).encode(false)); break;
        case Step::Destroy: server(FrameBuilder("Destroy").object(pick(script)).encode(false)); break;
        case Step::Add: {
            FrameBuilder add("Add");
            add.object(pick(script)).object(pick(script));
            for (int k = script.byte() % 4; k > 0; --k)
                passed_through(script, add);
            server(add.encode(false));
            break;
        }
        case Step::SetMenu: server(FrameBuilder("SetMenu").object(pick(script)).value(menu(script)).encode(false)); break;
        case Step::MessageBox: {
            const std::uint8_t how = script.byte();
            const double owner = pick(script);
            Value shown = text(script);
            Value caption = text(script);
            server(FrameBuilder("MessageBox").object(owner).value(std::move(shown)).value(std::move(caption))
                       .value(Value(kStyles[how / 2 % kStyles.size()]))
                       .encode(how % 2 == 0));
            break;
        }
        case Step::Execute: {
            const std::uint8_t how = script.byte();
            server(FrameBuilder("Execute").object(pick(script)).encode(how % 2 == 0));
            break;
        }
        case Step::SetOrGet: {
            const std::uint8_t how = script.byte();
            FrameBuilder frame(how % 2 == 0 ? "Set" : "Get");
            frame.object(pick(script));
            if (how % 2 == 0)
                frame.value(text(script));
            server(frame.encode(how / 2 % 2 == 0));
            break;
        }
        case Step::MainLoop: server(FrameBuilder(rt::kMainLoopCommand).encode(true)); break;
        case Step::Return: server(FrameBuilder(rt::kReturnMessage).value(value(script)).encode(false)); break;
        case Step::PageClick: page(Click{pick(script)}); break;
        case Step::PageCommand: {
            const double frame = pick(script);
            page(MenuCommand{frame, std::string(kCommands[script.byte() % kCommands.size()])});
            break;
        }
        case Step::PageClose: page(CloseRequest{pick(script)}); break;
        case Step::PageText: {
            const double edit = pick(script);
            const Value typed = text(script);
            page(TypedText{edit, typed.is_string() ? typed.string() : std::string()});
            break;
        }
        case Step::PageAnswer: {
            const std::uint64_t box = wait_id(script);
            page(BoxAnswer{box, script.byte() % (rt::kIdContinue + 1)});
            break;
        }
        case Step::PageEndRun: {
            RunEnd end{wait_id(script), {}};
            if (script.byte() % 2 == 0)
                end.button = pick(script);
            page(end);
            break;
        }
        case Step::Repeat: {
            const std::size_t times = 1 + script.word() % kMaxRepeat;
            const std::size_t from = script.at();
            for (std::size_t k = 0; k < times && m_budget > 0; ++k) {
                script.go_to(from);
                step(script);
            }
            break;
        }
        case Step::ServerCloses:
            m_protocol.connection_closed(choice / kSteps % 2 == 0 ? std::string() : "reset by peer");
            break;
        case Step::UntrustedLength: {
            std::string header;
            rt::frame::append_le32(header, rt::frame::kMaxBodyLength + 1);
            server(header + std::string(script.bytes(script.byte())));
            break;
        }
        }
        if (static_cast<Step>(choice % kSteps) != Step::Repeat) {
            const std::uint64_t told = 1 + (m_messages - messages) + (m_changes - changes);
            check(m_mirror.steps() - mirror_steps <= kMirrorStepsPerChange * told);
        }
        after_step();
    }

    // ---- The server's side ----

    void server(const std::string& bytes)
    {
        m_work_bytes += bytes.size();
        m_protocol.feed(bytes);
        m_protocol.process();
    }

    // A TID: a small one, one of the newest fresh ones, the next fresh one (no object yet),
    // the newest object of a kind, each fresh one from the newest back (one more at every
    // call: repeated, a destroy takes them one by one), or one of the first fresh ones.
    double pick(Script& script) { return pick(script.byte()); }
    double pick(std::uint8_t b)
    {
        switch (b % 6) {
        case 0: return b / 6 % kSmallTids + 1;
        case 1: return std::max(kFirstFreshTid, m_next_fresh - 1 - b / 6 % 8);
        case 2: return m_next_fresh;
        case 3: {
            const double newest = m_newest[b / 6 % m_newest.size()];
            return newest ? newest : 1;
        }
        case 4:
            m_taken_back = std::max(kFirstFreshTid, m_taken_back - 1);
            return m_taken_back;
        default: return kFirstFreshTid + b / 6;
        }
    }

    // Creates an object of a kind under a TID (fresh or picked) with sound arguments for its
    // kind, and adds it into a container picked before it was made, so that repeating the
    // step builds a deep chain (the newest layout each time) or a wide one.
    void create(Script& script)
    {
        const std::uint8_t how = script.byte();
        const std::size_t kind = (how & 0x0F) % kCreations.size();
        const double container = how / 16 % 2 ? pick(script) : 0;
        const std::uint8_t tid_byte = script.byte();
        const double tid = tid_byte % 6 == 2 ? take_fresh() : pick(tid_byte);
        FrameBuilder creation(kCreations[kind]);
        creation.value(Value(tid));
        switch (static_cast<ObjectKind>(kind)) {
        case ObjectKind::FrameWindow:
            creation.value(text(script)).value(Value()).value(Value()).value(Value()).value(Value());
            break;
        case ObjectKind::MDIClientWindow: creation.object(pick(script)); break;
        case ObjectKind::MDIChildWindow:
        case ObjectKind::Dialog: creation.object(pick(script)).value(text(script)); break;
        case ObjectKind::Label:
        case ObjectKind::Button: creation.value(text(script)); break;
        case ObjectKind::Edit: creation.value(Value("name")).value(text(script)).value(Value(30)); break;
        default: creation.value(value(script)).value(value(script)); break;
        }
        server(creation.encode(how / 32 % 2 == 1));
        if (const TerminalObjectRef made = m_protocol.objects().find(tid);
            made && static_cast<std::size_t>(made->kind()) == kind)
            m_newest[kind] = tid;
        if (container)
            server(FrameBuilder("Add").object(container).object(tid).value(Value(how / 64 % 2 == 1)).encode(false));
        if (how >= 128)
            server(FrameBuilder("Show").object(tid).value(Value(true)).encode(false));
    }

    double take_fresh()
    {
        m_taken_back = m_next_fresh + 1;
        return m_next_fresh++;
    }

    Value text(Script& script)
    {
        const std::uint8_t b = script.byte();
        switch (b % 8) {
        case 0: return Value(std::string());
        case 1: return Value("OK");
        case 2: return Value("Caf\xe9");
        case 3: return Value("&File");
        case 4: return Value(std::string("\x01\xff\n", 3));
        case 5: return Value();
        case 6: return Value(3);
        default: return Value(std::string(kLongTexts[b / 8 % kLongTexts.size()], b / 32 % 2 ? '\xe9' : 'x'));
        }
    }

    Value value(Script& script)
    {
        const std::uint8_t b = script.byte();
        switch (b % 8) {
        case 0: return Value();
        case 1: return Value(true);
        case 2: return Value(false);
        case 3: return Value(static_cast<int>(b / 8));
        case 4: return Value("row");
        case 5: return rt::array(1, rt::array(2.5, "x"));
        case 6: return Value(1e300);
        default: return Value(-0.5);
        }
    }

    // An "Add"'s further element: a value, or an object.
    void passed_through(Script& script, FrameBuilder& frame)
    {
        if (script.byte() % 4 == 0)
            frame.object(pick(script));
        else
            frame.value(value(script));
    }

    Value event(Script& script)
    {
        const std::uint8_t b = script.byte();
        return b % 8 < kEvents.size() ? Value(std::string(kEvents[b % 8])) : Value(static_cast<int>(b));
    }

    Value menu(Script& script)
    {
        const std::uint8_t b = script.byte();
        switch (b % 4) {
        case 0: return rt::array(rt::array("&File", rt::array(rt::array("&New", "a"), Value(), rt::array("E&xit", "b"))));
        case 1: return rt::array(rt::array("&Edit", rt::array(rt::array("Caf\xe9", "\xe9"))), rt::array("&Help", Array{}));
        case 2: return rt::array(rt::array("&Bad", rt::array(rt::array(1, 2))));
        default: return Value();
        }
    }

    std::string vocabulary_frame(Script& script)
    {
        const std::uint8_t head = script.byte();
        FrameBuilder frame(kNames[(head & 0x7F) % kNames.size()]);
        for (int k = script.byte() % 6; k > 0; --k) {
            const std::uint8_t b = script.byte();
            if (b % 2 == 0)
                frame.object(pick(script));
            else
                frame.value(value(script));
        }
        return frame.encode(head & 0x80);
    }

    // ---- The page's side ----

    // The id of one of the waits the page knows (the newest first), or one it does not.
    std::uint64_t wait_id(Script& script)
    {
        const std::uint8_t b = script.byte();
        const auto& waits = m_page.waits;
        if (b % 4 == 3 || waits.empty())
            return b / 4 + 1;
        const Json& wait = waits[waits.size() - 1 - b / 4 % waits.size()];
        return wait.contains("box") ? wait.at("box").get<std::uint64_t>() : wait.at("run").get<std::uint64_t>();
    }

    void page(const web::PageCommand& command)
    {
        const std::size_t messages_before = m_messages;
        const std::size_t bytes_before = m_to_server_bytes;
        const bool running = m_protocol.state() == TerminalProtocol::State::Running;
        const std::optional<InputRefusal> refusal = m_mirror.apply(command);
        check(running || refusal);
        if (refusal) {
            check(!refusal->reason.empty() && refusal->of == kind_of(command));
            as_sent(refused_message(*refusal));
            check(m_messages == messages_before && m_to_server_bytes == bytes_before);
            return;
        }
        if (const auto* typed = std::get_if<TypedText>(&command))
            m_page.set_edit_text(typed->tid, latin1_to_utf8(typed->text));
        // A wait the page answered is over.
        std::optional<std::uint64_t> answered;
        if (const auto* answer = std::get_if<BoxAnswer>(&command))
            answered = answer->box;
        if (const auto* end = std::get_if<RunEnd>(&command))
            answered = end->run;
        if (answered) {
            for (const Json& wait : m_page.waits)
                check(wait.value("box", std::uint64_t{0}) != *answered && wait.value("run", std::uint64_t{0}) != *answered);
        }
    }

    // ---- The checks ----

    void after_step()
    {
        // What the terminal wrote is frames, whole and sound.
        for (;;) {
            auto next = m_to_server.next();
            if (std::holds_alternative<rt::frame::FrameReader::NeedBytes>(next))
                break;
            check(std::holds_alternative<rt::frame::FrameReader::Frame>(next));
        }
        // The mirror counts each object and wait once, and its bytes go with them.
        check(m_mirror.held_objects() == m_page.objects.size() + m_page.waits.size());
        check(m_mirror.held_objects() > 0 || m_mirror.held_bytes() == 0);
        const bool within = m_mirror.held_objects() <= m_bounds.objects && m_mirror.held_bytes() <= m_bounds.bytes &&
                            m_mirror.waits() <= m_bounds.waits;
        const std::optional<std::string> passed = m_mirror.bound_passed();
        check(within == !passed);
        // The gateway ends a session past its bounds as a terminal that is lost.
        if (passed && !m_told_over) {
            m_protocol.connection_closed(*passed);
            m_told_over = true;
            m_mirror.session_over();
            check(m_page.over == messages::kEnded || m_page.lost_reason == latin1_to_utf8(*passed));
        }
        // The gateway tells the page once its server's stream has ended or broken.
        if (m_protocol.state() != TerminalProtocol::State::Running && !m_told_over) {
            m_told_over = true;
            m_mirror.session_over();
            check(m_page.over == (m_protocol.state() == TerminalProtocol::State::Ended ? messages::kEnded
                                                                                       : messages::kLost));
        }
        check(m_page.objects.size() == m_protocol.objects().size());
        check(m_page.waits.size() == m_mirror.waits());
        m_work += m_work_bytes / kWorkBytes;
        m_work_bytes %= kWorkBytes;
        if (m_comparison_work <= kSmallComparison || m_work >= kWorkPerComparison * m_comparison_work)
            compare_whole();
    }

    void compare_whole()
    {
        m_work = 0;
        // Its text is UTF-8 throughout, or the strict dump throws; message_text's is then
        // the same.
        const Json snapshot = m_mirror.snapshot();
        const std::string text = snapshot.dump();
        m_comparison_work = text.size() / kWorkBytes;
        // Written in pieces, it is the same text.
        std::string pieces;
        for (SnapshotWriter writer(m_mirror); !writer.done();) {
            const std::string piece = writer.next(m_bounds.snapshot_piece);
            check(!piece.empty() || writer.done());
            pieces += piece;
        }
        check(pieces == text);
        const std::vector<TerminalObjectRef> objects = m_protocol.objects().objects();
        const Json& described = snapshot.at("objects");
        check(described.size() == objects.size() && m_page.objects.size() == objects.size());
        auto modelled = m_page.objects.begin();
        for (std::size_t k = 0; k < objects.size(); ++k, ++modelled) {
            check(!objects[k]->gone());
            // NOTE: compared as built, not as read back: numbers from the wire are never NaN,
            // the one value whose JSON does not read back as itself.
            const Json table_form = object_json(*objects[k]);
            check(modelled->first == objects[k]->tid());
            check(m_page.object_json(modelled->second) == table_form);
            check(described[k] == table_form);
        }
        const Json& waits = snapshot.at("waits");
        check(waits.size() == m_page.waits.size());
        for (std::size_t k = 0; k < waits.size(); ++k) {
            check(waits[k] == m_page.waits[k]);
            // A wait whose window has gone is over.
            const Json& on = waits[k].contains("box") ? waits[k].at("owner") : waits[k].at("dialog");
            check(on.is_null() || m_protocol.objects().find(on.get<double>()));
        }
        using State = TerminalProtocol::State;
        const State state = m_protocol.state();
        check(snapshot.at("state") == (state == State::Running ? messages::kRunning
                                       : state == State::Ended ? messages::kEnded
                                                               : messages::kLost));
        // Only an event the server answers may wait for a reply.
        for (const std::string& level : m_protocol.waits().levels()) {
            if (level.starts_with(rt::kEventPrefix))
                check(server_answers(std::string_view(level).substr(rt::kEventPrefix.size())));
        }
    }

    Bounds m_bounds;
    bool m_verbose = std::getenv("MIRROR_FUZZ_VERBOSE") != nullptr;
    PageModel m_page;
    std::size_t m_messages = 0;
    std::size_t m_changes = 0;  // TIDs the page was told had gone
    std::size_t m_to_server_bytes = 0;
    rt::frame::FrameReader m_to_server;
    MirrorDisplay m_mirror;
    TerminalProtocol m_protocol;
    std::uint64_t m_budget = kStepBudget;
    std::size_t m_work = 0;             // since the last comparison
    std::size_t m_work_bytes = 0;       // not yet counted in m_work
    std::size_t m_comparison_work = 0;  // of the last comparison
    double m_next_fresh = kFirstFreshTid;
    double m_taken_back = kFirstFreshTid;  // the fresh TID that pick() took back last
    std::array<double, kCreations.size()> m_newest{};  // by kind; 0 for none yet
    bool m_told_over = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Script script(data, size);
    Session session(kBounds[script.byte() % kBounds.size()]);
    session.run(script);
    return 0;
}
