#pragma once
/// @file
/// What a server application includes: the remote-object classes, the program entry
/// (rt::run_server, and rt::run_server_in_process for tests), and the wire's vocabulary
/// (event names, message-box styles and answers, the default port).
///
///     #include "rtserver/rtserver.h"
///
///     void setup()
///     {
///         auto frame = rt::make<rt::RFrameWindow>()->Create("Hello");
///         frame->on_event([](rt::RFrameWindow& f, const std::string& event) -> rt::Value {
///             if (event != rt::kCloseEvent)
///                 return {};
///             const rt::Value answer = f.MessageBox("Quit?", "Hello", rt::kMbYesNoQuestion);
///             return answer == rt::Value(rt::kIdYes);
///         });
///         frame->RegisterEvent(rt::kCloseEvent);
///         frame->Show(true);
///     }
///
///     int main(int argc, char** argv) { return rt::run_server(argc, argv, setup); }
///
/// Naming rule. Two styles of names live side by side, by one rule: the names that the
/// system's design fixes stay exactly as they are, and everything added around them is
/// modern C++.
/// - Fixed by the design, kept as they are: the remote-object classes and their members
///   (RObject, RFrameWindow, nTID, bEvent, cID, aChild, oMDIClient, Create, RegisterEvent,
///   Add, MessageBox ...), the operations of the modules in capitals (RTSSENDCOMMAND,
///   RPOSTCOMMAND, RTSPROCESS, RACCEPT, GETERRORDESC ...), the runtime error's fields and
///   codes (SubSystem, GenCode, ERRDESCCODE ...), and every text that travels on the wire or
///   is shown ("$RtcFrameWindow", "lclick", "return").
/// - Added as modern C++: types in CamelCase (EventCallback, MenuItem), functions and
///   variables in snake_case (run_server, on_event, menu_bar), members with m_, and named
///   constants as kConstants (kClickEvent, kMbYesNoQuestion, kDefaultPort).

#include "rtserver/objects/rtsobjec.h"
#include "rtserver/session/server_program.h"
#include "rtserver/wire.h"
