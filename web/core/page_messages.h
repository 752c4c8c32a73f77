#pragma once
// The messages between the gateway and the page, one JSON object per WebSocket text
// message, each with its "kind". This header is their one home: the mirror and the input
// checks use these names, and the page's script spells the same.
//
// Numbers the page reads are TIDs (whole numbers from 1), ids of waits ("box", "run": whole
// numbers from 1 that the gateway hands out) and Windows button ids. Texts are UTF-8; the
// server's single-byte texts are read as Latin-1, as the Qt terminal shows them, and text
// from the page goes back to the server the same way (latin1_text.h).
//
// An object, as "snapshot" and "created" describe it:
//   {"tid": 3, "type": "Button", "text": "OK", "args": [...], "events": ["lclick"],
//    "shown": false, "creator": 1 | null, "container": 2 | null,
//    "children": [{"tid": 4, "second": ..., "third": ..., "fourth": ...}],
//    "menus": [...]          (frames whose menu is set, as in "menu")
//    "editText": "..."}      (edits)
// "type" is the kind's name (FrameWindow, MDIClientWindow, MDIChildWindow, Dialog, VLayout,
// HLayout, EditLayout, Label, Button, Edit); "args" are the creation arguments after the
// TID as JSON (objects among them as {"tid": n}); "children" are in the order of "Add",
// with the arguments after the child (a box's expand flag, a form row's label).
//
// Server to page (what the mirror sends):
//   snapshot    {"objects": [object...], "waits": [wait...], "state": "running"|"ended"|"lost"}
//               the whole tree in TID order and the waits not yet answered, innermost
//               last: what a page that comes back starts from. One message, which the
//               gateway may write in pieces (snapshot_writer.h).
//   created     {"object": object}
//   registered  {"tid", "event"}                the server listens to that event now
//   added       {"container", "child", "second", "third", "fourth"}
//   shown       {"tid", "visible"}
//   destroyed   {"tids": [...]}                 gone with everything in them, root first
//   menu        {"tid", "menus": [{"caption", "items": [{"caption", "command"} |
//                                                      {"separator": true}]}]}
//   editText    {"tid", "text"}                 the server set an edit's text
//   messageBox  {"box", "owner", "text", "caption", "style", "icon", "buttons":
//                [{"id", "caption"}], "defaultButton", "escape": id | null}
//               captions carry "&" before the access key; Windows button order
//   dialogRun   {"run", "dialog"}               the dialog runs modal until it ends
//   answered    {"box"} or {"run"}              that wait is over (answered here, by the
//                                               gateway because its window went, or so)
//   problem     {"text"}                        something the server sent was skipped
//   refused     {"of", "reason"}                the page's message was not carried out
//   ended       {}                              the application ended its session
//   lost        {"reason"}                      the connection to the server broke, or
//                                               the gateway ended the session (its tree
//                                               passed the gateway's bound, say)
// A box or run in "snapshot"'s waits has the fields of its own message and its "kind".
//
// Gateway to page about the session itself (the gateway's program sends these):
//   session     {"token"}                       the session's token, for coming back
//   takenOver   {}                              another page presented the token
//   refused     {"of": "attach", "reason"}      no session for the token, or the gateway
//                                               is full; the WebSocket then closes
//
// Page to gateway, first on each WebSocket (attach_request.h):
//   attach      {} or {"token"}                 a new session, or the one the token names
//
// Page to gateway (checked by page_input.h, then carried out by the mirror):
//   click       {"tid"}                         a click on the object; it goes to the
//                                               nearest object up to its window that
//                                               listens, or ends the run of a dialog
//                                               through a button that nothing listens to
//   command     {"tid", "command"}              a menu item of that frame
//   close       {"tid"}                         the window's close box (or Esc on a dialog)
//   text        {"tid", "text"}                 an edit's whole text after typing
//   answer      {"box", "button"}               a message box's button
//   endRun      {"run"} or {"run", "button"}    ends the dialog's run: nil, or the caption
//                                               of a button of that dialog
// Every field is required unless shown as optional, no other field is allowed, and each
// message is refused whole (a "refused" message back) when it breaks a check.

#include <string_view>

namespace web::messages {

// Every message's field that names its kind.
inline constexpr std::string_view kKind = "kind";

// Server to page.
inline constexpr std::string_view kSnapshot = "snapshot";
inline constexpr std::string_view kCreated = "created";
inline constexpr std::string_view kRegistered = "registered";
inline constexpr std::string_view kAdded = "added";
inline constexpr std::string_view kShown = "shown";
inline constexpr std::string_view kDestroyed = "destroyed";
inline constexpr std::string_view kMenu = "menu";
inline constexpr std::string_view kEditText = "editText";
inline constexpr std::string_view kMessageBox = "messageBox";
inline constexpr std::string_view kDialogRun = "dialogRun";
inline constexpr std::string_view kAnswered = "answered";
inline constexpr std::string_view kProblem = "problem";
inline constexpr std::string_view kRefused = "refused";
inline constexpr std::string_view kEnded = "ended";
inline constexpr std::string_view kLost = "lost";
inline constexpr std::string_view kSession = "session";
inline constexpr std::string_view kTakenOver = "takenOver";

// Page to gateway.
inline constexpr std::string_view kAttach = "attach";
inline constexpr std::string_view kClick = "click";
inline constexpr std::string_view kCommand = "command";
inline constexpr std::string_view kClose = "close";
inline constexpr std::string_view kText = "text";
inline constexpr std::string_view kAnswer = "answer";
inline constexpr std::string_view kEndRun = "endRun";

// The states of "snapshot".
inline constexpr std::string_view kRunning = "running";

}  // namespace web::messages
