#include "rtserver/client/terminal_object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rt::client {

TerminalObject::TerminalObject(double tid, ObjectKind kind, std::vector<Value> arguments)
    : m_tid(tid), m_kind(kind), m_arguments(std::move(arguments))
{
    // Copied out because set_edit_text() changes it later; other kinds read their text from the
    // arguments on each call.
    if (m_kind == ObjectKind::Edit)
        m_edit_text = display_text(argument(2));
    switch (m_kind) {
    case ObjectKind::MDIClientWindow:
    case ObjectKind::MDIChildWindow:
    case ObjectKind::Dialog:
        m_creator = as_terminal_object(argument(1));
        break;
    default:
        break;
    }
}

Value TerminalObject::argument(std::size_t k) const
{
    return k >= 1 && k <= m_arguments.size() ? m_arguments[k - 1] : Value();
}

std::string TerminalObject::text() const
{
    switch (m_kind) {
    case ObjectKind::FrameWindow:
    case ObjectKind::Label:
    case ObjectKind::Button:
        return display_text(argument(1));
    case ObjectKind::MDIChildWindow:
    case ObjectKind::Dialog:
        return display_text(argument(2));
    case ObjectKind::Edit:
        return m_edit_text;
    default:
        return {};
    }
}

TerminalObjectRef TerminalObject::creator() const
{
    return m_creator.lock();
}

bool TerminalObject::has_event(std::string_view name) const
{
    return m_events.find(name) != m_events.end();
}

void TerminalObject::register_event(std::string name)
{
    const std::size_t size = name.size();
    if (m_events.insert(std::move(name)).second)
        m_event_name_bytes += size;
}

void TerminalObject::add_child(AddedChild child)
{
    TerminalObject& added = *child.child;
    // Must come before m_container and m_place are overwritten, since they say which entry to
    // erase.
    added.leave_container();
    m_children.push_back(std::move(child));
    added.m_container = std::static_pointer_cast<TerminalObject>(shared_from_this());
    added.m_place = std::prev(m_children.end());
}

void TerminalObject::leave_container()
{
    // m_place is valid only while the container lives. Erasing drops the container's shared
    // pointer, so the caller must hold another one.
    if (const TerminalObjectRef holder = m_container.lock())
        holder->m_children.erase(m_place);
    m_container.reset();
}

void TerminalObject::release_references()
{
    forget_links();
    m_arguments.clear();
    m_menu = Value();
}

void TerminalObject::forget_links()
{
    leave_container();
    m_creator.reset();
    for (Value& argument : m_arguments) {
        if (argument.is_object())
            argument = Value();
    }
    // Moved out first: the children may go with it.
    Children children = std::move(m_children);
    m_children.clear();
    for (AddedChild& c : children)
        c.child->m_container.reset();
}

bool TerminalObject::visit(std::uint64_t walk) const
{
    // Walks 7 and 8 use marks 1 and 0. Numbers start above 0, because a walk numbered 0 would find
    // its mark already set.
    std::uint64_t& mark = m_last_walk[walk % 2];
    if (mark == walk)
        return false;
    mark = walk;
    return true;
}

TerminalObjectRef as_terminal_object(const Value& element)
{
    if (!element.is_object())
        return nullptr;
    return std::dynamic_pointer_cast<TerminalObject>(element.object());
}

std::string number_display_text(double n)
{
    char buffer[64];
    // 3.0 gives "3" and 2.5 gives "2.5"; from 1e15 on "%g" takes over, with six significant
    // digits.
    if (std::isfinite(n) && n == std::floor(n) && std::fabs(n) < 1e15)
        std::snprintf(buffer, sizeof buffer, "%.0f", n);
    else
        std::snprintf(buffer, sizeof buffer, "%g", n);
    return buffer;
}

std::string display_text(const Value& value)
{
    if (value.is_string())
        return value.string();
    if (value.is_logical())
        return value.logical() ? ".T." : ".F.";
    if (value.is_number()) {
        return number_display_text(value.number());
    }
    return {};
}

}  // namespace rt::client
