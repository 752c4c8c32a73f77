#include "rtserver/client/object_kind.h"

#include <array>
#include <utility>

namespace rt::client {

namespace {

struct KindInfo {
    ObjectKind kind;
    std::string_view name;
    std::size_t required_arguments;
};

// Required arguments: a window's parent and title, a widget's text; layouts need none.
constexpr std::array<KindInfo, 10> kKinds{{
    {ObjectKind::FrameWindow, "FrameWindow", 1},
    {ObjectKind::MDIClientWindow, "MDIClientWindow", 1},
    {ObjectKind::MDIChildWindow, "MDIChildWindow", 2},
    {ObjectKind::Dialog, "Dialog", 2},
    {ObjectKind::VLayout, "VLayout", 0},
    {ObjectKind::HLayout, "HLayout", 0},
    {ObjectKind::EditLayout, "EditLayout", 0},
    {ObjectKind::Label, "Label", 1},
    {ObjectKind::Button, "Button", 1},
    {ObjectKind::Edit, "Edit", 0},
}};

const KindInfo& info(ObjectKind kind)
{
    return kKinds[static_cast<std::size_t>(kind)];
}

}  // namespace

std::optional<ObjectKind> kind_of_creation(std::string_view command)
{
    if (!command.starts_with(kCreationPrefix))
        return std::nullopt;
    command.remove_prefix(kCreationPrefix.size());
    for (const KindInfo& k : kKinds) {
        if (k.name == command)
            return k.kind;
    }
    return std::nullopt;
}

std::string_view kind_name(ObjectKind kind)
{
    return info(kind).name;
}

bool is_window(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::FrameWindow:
    case ObjectKind::MDIChildWindow:
    case ObjectKind::Dialog:
        return true;
    default:
        return false;
    }
}

bool is_container(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::MDIClientWindow:
    case ObjectKind::Label:
    case ObjectKind::Button:
    case ObjectKind::Edit:
        return false;
    default:
        return true;
    }
}

std::size_t required_creation_arguments(ObjectKind kind)
{
    return info(kind).required_arguments;
}

}  // namespace rt::client
