#pragma once
// The kinds of object that the server creates on the terminal, one per creation command
// ("$RtcButton" creates a Button).

#include <optional>
#include <string_view>

namespace rt::client {

enum class ObjectKind {
    FrameWindow,
    MDIClientWindow,
    MDIChildWindow,
    Dialog,
    VLayout,
    HLayout,
    EditLayout,
    Label,
    Button,
    Edit,
};

// Creation commands are "$Rtc" plus the kind's name.
inline constexpr std::string_view kCreationPrefix = "$Rtc";

// The kind a creation command makes; nothing for any other name.
std::optional<ObjectKind> kind_of_creation(std::string_view command);
std::string_view kind_name(ObjectKind kind);

// Windows and layouts take children with "Add"; the MDI client does not: its children are
// the MDI child windows made on it.
bool is_container(ObjectKind kind);
bool is_window(ObjectKind kind);

// The number of creation arguments after the TID that a kind needs at least (a frame's
// title, a dialog's parent and title ...). Messages with fewer are refused.
std::size_t required_creation_arguments(ObjectKind kind);

}  // namespace rt::client
