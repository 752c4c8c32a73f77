/*
 * Translates creation commands to object kinds and answers fixed questions about each kind. One
 * constant table holds the command and argument count per kind; lookups by command scan it, and
 * lookups by kind index it directly. The window and container questions are switches of their own,
 * so a new kind needs a look at both.
 */
#include "rtserver/client/object_kind.h"

#include <array>
#include <utility>

#include "rtserver/wire.h"

namespace rt::client {

namespace {

struct KindInfo {
    ObjectKind kind;
    std::string_view command;
    std::size_t required_arguments;

    // The kind's name: its creation command without "$Rtc".
    constexpr std::string_view name() const { return command.substr(kCreationPrefix.size()); }
};

// Required arguments: a window's parent and title, a widget's text; layouts need none.
constexpr std::array<KindInfo, 10> kKinds{{
    {ObjectKind::FrameWindow, commands::kCreateFrameWindow, 1},
    {ObjectKind::MDIClientWindow, commands::kCreateMDIClientWindow, 1},
    {ObjectKind::MDIChildWindow, commands::kCreateMDIChildWindow, 2},
    {ObjectKind::Dialog, commands::kCreateDialog, 2},
    {ObjectKind::VLayout, commands::kCreateVLayout, 0},
    {ObjectKind::HLayout, commands::kCreateHLayout, 0},
    {ObjectKind::EditLayout, commands::kCreateEditLayout, 0},
    {ObjectKind::Label, commands::kCreateLabel, 1},
    {ObjectKind::Button, commands::kCreateButton, 1},
    {ObjectKind::Edit, commands::kCreateEdit, 0},
}};

// info() finds a kind at its own place in the table, and name() cuts the prefix off.
constexpr bool table_is_well_formed()
{
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        if (static_cast<std::size_t>(kKinds[i].kind) != i ||
            !kKinds[i].command.starts_with(kCreationPrefix))
            return false;
    }
    return true;
}
// Checked while compiling, so a row out of order stops the build. It covers existing rows only: a
// new kind needs its own row, because info() indexes without a bounds test.
static_assert(table_is_well_formed(), "kKinds: one creation command per kind, in ObjectKind order");

const KindInfo& info(ObjectKind kind)
{
    return kKinds[static_cast<std::size_t>(kind)];
}

}  // namespace

std::optional<ObjectKind> kind_of_creation(std::string_view command)
{
    // Compares the whole name exactly: "$RtcButton" gives Button, while "Button" gives nullopt.
    for (const KindInfo& k : kKinds) {
        if (k.command == command)
            return k.kind;
    }
    return std::nullopt;
}

// For example "Label" for the Label kind. The view points into a string literal, so it stays
// valid.
std::string_view kind_name(ObjectKind kind)
{
    return info(kind).name();
}

bool is_window(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::FrameWindow:
    case ObjectKind::MDIChildWindow:
    case ObjectKind::Dialog:
        return true;
    // The MDI client area lands here and does not count as a window, despite its name.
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
    // Kinds not listed above count as containers, the reverse of the default in is_window.
    default:
        return true;
    }
}

// Counts what follows the command name and the TID: an MDI child window needs 2, so its message
// has at least 4 elements.
std::size_t required_creation_arguments(ObjectKind kind)
{
    return info(kind).required_arguments;
}

}  // namespace rt::client
