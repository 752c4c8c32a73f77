#pragma once
/// @file
/// The vocabulary of the wire between server and terminal, in one place for both sides:
/// command names, event names, the reply and main-loop messages, the default port, and
/// message-box styles and answers in Windows numbering.
///
/// The server's remote objects send these names and the client library reads them, so the
/// two cannot drift apart. Names are compared exactly and case-sensitively on the wire.
///
///     frame->RegisterEvent(rt::kCloseEvent);
///     if (event == rt::kCloseEvent)
///         return frame.MessageBox("Do you want to exit?", "Question", rt::kMbYesNoQuestion) ==
///                rt::Value(rt::kIdYes);

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "rtserver/platform/win32_codes.h"

namespace rt {

/// The event of a mouse click on an object.
inline constexpr std::string_view kClickEvent = "lclick";
/// The event of the user asking to close a window; the reply true lets it close.
inline constexpr std::string_view kCloseEvent = "close";
/// The event of a chosen menu item; its argument is the item's command string.
inline constexpr std::string_view kCommandEvent = "command";

/// Every event the system knows: the server dispatches these to the object's callback and
/// answers each with a "return"; the terminal waits for a reply to these alone.
inline constexpr std::array<std::string_view, 3> kKnownEvents{kClickEvent, kCloseEvent,
                                                              kCommandEvent};

/// True for an event name (without "event:") in kKnownEvents.
constexpr bool is_known_event(std::string_view event)
{
    for (std::string_view known : kKnownEvents) {
        if (known == event)
            return true;
    }
    return false;
}

/// An event's message name is this prefix followed by the event name ("event:lclick").
inline constexpr std::string_view kEventPrefix = "event:";

/// The message name of an event: "event:" followed by `event`.
inline std::string event_message_name(std::string_view event)
{
    std::string name;
    name.reserve(kEventPrefix.size() + event.size());
    name.append(kEventPrefix).append(event);
    return name;
}

/// The event name in a message name ("lclick" for "event:lclick"); empty for a name that
/// does not start with "event:".
constexpr std::string_view event_of_message(std::string_view message_name)
{
    return message_name.starts_with(kEventPrefix) ? message_name.substr(kEventPrefix.size())
                                                  : std::string_view();
}

/// The name of the one reply to an awaited command or to an event: ["return", value].
inline constexpr std::string_view kReturnMessage = "return";
/// The awaited command that runs the terminal's main loop; answered when the loop ends.
inline constexpr std::string_view kMainLoopCommand = "#RtcMain";
/// The TCP port the server listens on when its command line names none.
inline constexpr std::uint16_t kDefaultPort = 9215;

/// The names of the commands the server sends. Creation commands are "$Rtc" followed by
/// the kind the terminal makes; the others name the object they act on as element 2.
namespace commands {

/// What every creation command starts with.
inline constexpr std::string_view kCreationPrefix = "$Rtc";

/// Creates the frame window: [name, TID, title, four values passed through].
inline constexpr std::string_view kCreateFrameWindow = "$RtcFrameWindow";
/// Creates the MDI client area: [name, TID, frame].
inline constexpr std::string_view kCreateMDIClientWindow = "$RtcMDIClientWindow";
/// Creates an MDI child window: [name, TID, MDI client, title].
inline constexpr std::string_view kCreateMDIChildWindow = "$RtcMDIChildWindow";
/// Creates a dialog: [name, TID, parent window, title].
inline constexpr std::string_view kCreateDialog = "$RtcDialog";
/// Creates a vertical box: [name, TID, two values passed through].
inline constexpr std::string_view kCreateVLayout = "$RtcVLayout";
/// Creates a horizontal box: [name, TID, homogeneous flag, a value passed through].
inline constexpr std::string_view kCreateHLayout = "$RtcHLayout";
/// Creates a form of labelled rows: [name, TID, two values passed through].
inline constexpr std::string_view kCreateEditLayout = "$RtcEditLayout";
/// Creates a static text: [name, TID, text].
inline constexpr std::string_view kCreateLabel = "$RtcLabel";
/// Creates a push button: [name, TID, caption].
inline constexpr std::string_view kCreateButton = "$RtcButton";
/// Creates a single-line edit: [name, TID, name, initial text, width in characters].
inline constexpr std::string_view kCreateEdit = "$RtcEdit";

/// Every creation command, windows first.
inline constexpr std::array<std::string_view, 10> kCreationCommands{
    kCreateFrameWindow, kCreateMDIClientWindow, kCreateMDIChildWindow, kCreateDialog,
    kCreateVLayout,     kCreateHLayout,         kCreateEditLayout,     kCreateLabel,
    kCreateButton,      kCreateEdit};

/// Posted: [name, object, event name]; the terminal reports that event of the object.
inline constexpr std::string_view kRegisterEvent = "RegisterEvent";
/// Posted: [name, object, visible].
inline constexpr std::string_view kShow = "Show";
/// Posted: [name, object]; the terminal destroys its counterpart.
inline constexpr std::string_view kDestroy = "Destroy";
/// Posted: [name, container, child, expand flag or row label, two values passed through].
inline constexpr std::string_view kAdd = "Add";
/// Posted: [name, frame, menu description].
inline constexpr std::string_view kSetMenu = "SetMenu";
/// Awaited: [name, frame, text, caption, style]; answered with the id of the button pressed.
inline constexpr std::string_view kMessageBox = "MessageBox";
/// Awaited: [name, dialog]; answered when the user has ended the dialog.
inline constexpr std::string_view kExecute = "Execute";
/// Awaited: [name, edit]; answered with the edit's text.
inline constexpr std::string_view kGet = "Get";
/// Awaited: [name, edit, value]; gives the edit a new text.
inline constexpr std::string_view kSet = "Set";

}  // namespace commands

// Message-box styles: a button set, plus an icon, plus a default button.

/// An OK button.
inline constexpr unsigned kMbOk = win32::kMbOk;
/// OK and Cancel buttons.
inline constexpr unsigned kMbOkCancel = win32::kMbOkCancel;
/// Abort, Retry and Ignore buttons.
inline constexpr unsigned kMbAbortRetryIgnore = win32::kMbAbortRetryIgnore;
/// Yes, No and Cancel buttons.
inline constexpr unsigned kMbYesNoCancel = win32::kMbYesNoCancel;
/// Yes and No buttons.
inline constexpr unsigned kMbYesNo = win32::kMbYesNo;
/// Retry and Cancel buttons.
inline constexpr unsigned kMbRetryCancel = win32::kMbRetryCancel;
/// Cancel, Try Again and Continue buttons.
inline constexpr unsigned kMbCancelTryContinue = win32::kMbCancelTryContinue;
/// The error icon (a stop sign).
inline constexpr unsigned kMbIconError = win32::kMbIconError;
/// The question-mark icon.
inline constexpr unsigned kMbIconQuestion = win32::kMbIconQuestion;
/// The warning icon (an exclamation mark).
inline constexpr unsigned kMbIconWarning = win32::kMbIconWarning;
/// The information icon; alone, an OK box with it.
inline constexpr unsigned kMbIconInformation = win32::kMbIconInformation;
/// The first button is the default.
inline constexpr unsigned kMbDefButton1 = win32::kMbDefButton1;
/// The second button is the default.
inline constexpr unsigned kMbDefButton2 = win32::kMbDefButton2;
/// The third button is the default.
inline constexpr unsigned kMbDefButton3 = win32::kMbDefButton3;
/// The fourth button is the default.
inline constexpr unsigned kMbDefButton4 = win32::kMbDefButton4;
/// Yes and No buttons with the question icon (36), as the demo asks before it ends.
inline constexpr unsigned kMbYesNoQuestion = win32::kMbYesNoQuestion;

// Message-box answers: the id of the button that closed the box.

/// The OK button.
inline constexpr int kIdOk = win32::kIdOk;
/// The Cancel button, or Esc where the box has a Cancel button.
inline constexpr int kIdCancel = win32::kIdCancel;
/// The Abort button.
inline constexpr int kIdAbort = win32::kIdAbort;
/// The Retry button.
inline constexpr int kIdRetry = win32::kIdRetry;
/// The Ignore button.
inline constexpr int kIdIgnore = win32::kIdIgnore;
/// The Yes button.
inline constexpr int kIdYes = win32::kIdYes;
/// The No button.
inline constexpr int kIdNo = win32::kIdNo;
/// The Try Again button.
inline constexpr int kIdTryAgain = win32::kIdTryAgain;
/// The Continue button.
inline constexpr int kIdContinue = win32::kIdContinue;

}  // namespace rt
