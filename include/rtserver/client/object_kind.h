#pragma once
/// @file
/// The kinds of object that the server creates on the terminal, one per creation command
/// ("$RtcButton" creates a Button).

#include <optional>
#include <string_view>

#include "rtserver/wire.h"

namespace rt::client {

/// The kind of a terminal object; its name is the creation command without "$Rtc".
enum class ObjectKind {
    FrameWindow,      ///< The application's main window, with its menu.
    MDIClientWindow,  ///< The area of a frame that holds MDI child windows.
    MDIChildWindow,   ///< A window inside an MDI client.
    Dialog,           ///< A dialog window owned by its parent.
    VLayout,          ///< A layout that stacks its children top to bottom.
    HLayout,          ///< A layout that puts its children side by side.
    EditLayout,       ///< A form layout: rows of a label and a child.
    Label,            ///< A text.
    Button,           ///< A push button.
    Edit,             ///< A one-line text edit.
};

/// Creation commands are "$Rtc" plus the kind's name.
inline constexpr std::string_view kCreationPrefix = commands::kCreationPrefix;

/// The kind a creation command makes; nothing for any other name.
std::optional<ObjectKind> kind_of_creation(std::string_view command);
/// The kind's name: its creation command without "$Rtc" ("Button").
std::string_view kind_name(ObjectKind kind);

/// Windows and layouts take children with "Add"; the MDI client does not: its children are
/// the MDI child windows made on it.
bool is_container(ObjectKind kind);
/// True for the kinds that are windows of their own: frame, MDI child and dialog.
bool is_window(ObjectKind kind);

/// The number of creation arguments after the TID that a kind needs at least (a frame's
/// title, a dialog's parent and title ...). Messages with fewer are refused.
std::size_t required_creation_arguments(ObjectKind kind);

}  // namespace rt::client
