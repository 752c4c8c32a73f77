#include "client/object_table.h"

#include <cmath>

#include "client/frame_trace.h"
#include "client/terminal_object.h"
#include "transport/frame.h"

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

std::vector<TerminalObjectRef> ObjectTable::objects() const
{
    std::vector<TerminalObjectRef> all;
    all.reserve(m_objects.size());
    for (const auto& [tid, object] : m_objects)
        all.push_back(object);
    return all;
}

}  // namespace rt::client
