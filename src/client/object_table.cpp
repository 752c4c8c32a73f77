#include "rtserver/client/object_table.h"

#include <cmath>

#include "client/frame_trace.h"
#include "rtserver/client/terminal_object.h"
#include "rtserver/transport/frame.h"

namespace rt::client {

namespace {

// A refusal names the value that it refuses by its start: a server can send one of any size.
std::string describe(const Value& value)
{
    return trace_value_prefix(value, 80);
}

}  // namespace

bool is_tid(const Value& value)
{
    return value.is_number() && value.number() >= 1 && value.number() == std::floor(value.number());
}

ObjectTable::~ObjectTable()
{
    for (auto& [tid, object] : m_objects)
        object->release_references();
}

std::variant<TerminalObjectRef, Refusal> ObjectTable::create(ObjectKind kind, const Array& message)
{
    const Value tid = message.size() >= 2 ? message[1] : Value();
    if (!is_tid(tid))
        return Refusal{"the new TID is not a whole number from 1: " + describe(tid)};
    if (find(tid.number()))
        return Refusal{"TID " + describe(tid) + " is already in use"};
    const std::size_t required = required_creation_arguments(kind);
    if (message.size() < 2 + required) {
        return Refusal{"too few arguments: " + std::to_string(required) + " needed, " +
                       std::to_string(message.size() - 2) + " given"};
    }
    std::vector<Value> arguments(message.begin() + 2, message.end());
    auto object = std::make_shared<TerminalObject>(tid.number(), kind, std::move(arguments));
    m_objects.emplace(tid.number(), object);
    if (const TerminalObjectRef creator = object->creator())
        m_made_on[creator->tid()].emplace(object->tid(), object);
    if (kind == ObjectKind::FrameWindow)
        ++m_frame_windows;
    return object;
}

TerminalObjectRef ObjectTable::find(double tid) const
{
    const auto it = m_objects.find(tid);
    return it == m_objects.end() ? nullptr : it->second;
}

std::variant<Array, Refusal> ObjectTable::resolve(std::uint32_t flags, const Array& message) const
{
    Array resolved = message;
    const std::size_t last = std::min(resolved.size(), frame::kMaxFlaggedElement);
    for (std::size_t k = 1; k <= last; ++k) {
        if ((flags & (1u << k)) == 0)
            continue;
        const Value& element = resolved[k - 1];
        TerminalObjectRef object = is_tid(element) ? find(element.number()) : nullptr;
        if (!object) {
            return Refusal{"element " + std::to_string(k) + " is flagged as an object but " +
                           describe(element) + " is no TID of this terminal"};
        }
        resolved[k - 1] = Value(std::move(object));
    }
    return resolved;
}

std::vector<TerminalObjectRef> ObjectTable::take_away(const TerminalObjectRef& object)
{
    std::vector<TerminalObjectRef> taken;
    if (!object || find(object->tid()) != object)
        return taken;
    // A work list rather than recursion: the server decides how deep the tree is. Objects
    // in the table are not gone, so the mark also ends the walk where links meet.
    std::vector<TerminalObjectRef> work{object};
    while (!work.empty()) {
        TerminalObjectRef next = std::move(work.back());
        work.pop_back();
        if (next->gone())
            continue;
        next->set_gone();
        for (auto it = next->children().rbegin(); it != next->children().rend(); ++it)
            work.push_back(it->child);
        if (const auto made = m_made_on.find(next->tid()); made != m_made_on.end()) {
            for (auto it = made->second.rbegin(); it != made->second.rend(); ++it)
                work.push_back(it->second);
        }
        taken.push_back(std::move(next));
    }
    for (const TerminalObjectRef& gone : taken) {
        m_objects.erase(gone->tid());
        m_made_on.erase(gone->tid());
        if (const TerminalObjectRef creator = gone->creator(); creator && !creator->gone()) {
            if (const auto made = m_made_on.find(creator->tid()); made != m_made_on.end())
                made->second.erase(gone->tid());
        }
        if (gone->kind() == ObjectKind::FrameWindow)
            --m_frame_windows;
    }
    // Containers before what is in them (the order found), so that each lets go of its
    // children in one step.
    for (const TerminalObjectRef& gone : taken)
        gone->forget_links();
    return taken;
}

bool ObjectTable::is_above_or_same(const TerminalObject& candidate, const TerminalObject& object) const
{
    // Up from the object and down from the candidate by turns, one object a step: either
    // walk finds the other's start when it is there, so an "Add" costs the shorter of the
    // two (nothing is below a child just made, nothing above a container just made).
    using Made = std::map<double, TerminalObjectRef>;
    struct Place {
        const TerminalObject* node;
        TerminalObject::Children::const_iterator next_child;
        const Made* made = nullptr;  // looked up once the children are done
        Made::const_iterator next_made{};
    };
    const auto place = [](const TerminalObject* node) { return Place{node, node->children().begin()}; };
    const std::uint64_t up = ++m_walks;
    const std::uint64_t down = ++m_walks;
    std::vector<const TerminalObject*> above{&object};
    std::vector<Place> below;
    if (candidate.visit(down))
        below.push_back(place(&candidate));
    if (&candidate == &object)
        return true;
    while (!above.empty() && !below.empty()) {
        const TerminalObject* next = above.back();
        above.pop_back();
        if (next->visit(up)) {
            if (next == &candidate)
                return true;
            if (const TerminalObjectRef container = next->container())
                above.push_back(container.get());
            if (const TerminalObjectRef creator = next->creator())
                above.push_back(creator.get());
        }
        Place& at = below.back();
        const TerminalObject* inner = nullptr;
        if (at.next_child != at.node->children().end()) {
            inner = (at.next_child++)->child.get();
        } else if (!at.made) {
            const auto made = m_made_on.find(at.node->tid());
            static const Made kNone;
            at.made = made == m_made_on.end() ? &kNone : &made->second;
            at.next_made = at.made->begin();
        } else if (at.next_made != at.made->end()) {
            inner = (at.next_made++)->second.get();
        } else {
            below.pop_back();
        }
        if (inner && inner->visit(down)) {
            if (inner == &object)
                return true;
            below.push_back(place(inner));
        }
    }
    return false;
}

std::vector<TerminalObjectRef> ObjectTable::objects() const
{
    std::vector<TerminalObjectRef> all;
    all.reserve(m_objects.size());
    for (const auto& [tid, object] : m_objects)
        all.push_back(object);
    return all;
}

void ObjectTable::visit_after(double tid, const std::function<bool(const TerminalObjectRef&)>& visit) const
{
    for (auto it = m_objects.upper_bound(tid); it != m_objects.end(); ++it) {
        if (!visit(it->second))
            return;
    }
}

}  // namespace rt::client
