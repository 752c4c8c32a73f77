/*
 * Builds the demo's main window and answers its events. setup_frame creates the frame, attaches
 * the callback, registers three events and adds the menu and the MDI client before showing it.
 * FRAME_PROC deals with clicks and the close question itself and hands menu commands to
 * run_command, which chooses by command string.
 */
#include "demo/demo_app.h"

#include "demo/demo_windows.h"
#include "rtserver/objects/rtsobjec.h"
#include "rtserver/runtime/call_trace.h"

namespace demo {

namespace {

constexpr const char* kTitle = "Remote terminal demo application";
constexpr const char* kAboutText =
    "This is Remote terminal demo application\n"
    "Written by the Remote terminal developers, 2026";

// The second text of an item is the command string that run_command compares, so the two must
// change together.
rt::Value menu()
{
    return rt::menu_bar({
        {"File",
         {
             {"Create MDI Child", "mdichild"},
             {"Test layout", "layout"},
             {"MessageBox", "msgbox"},
             {"Widgets", "widgets"},
             rt::MenuItem::separator(),
             {"Exit", "exit"},
         }},
        {"Help", {{"About", "about"}}},
    });
}

void run_command(rt::RFrameWindow& frame, const rt::Value& command)
{
    // A command string that is no text (the terminal sends none such) shows as empty.
    // NOTE: a reference, not a copy: the command string may be megabytes, and this level
    // keeps it while its box waits.
    static const std::string no_text;
    const std::string& text = command.is_string() ? command.string() : no_text;
    // No branch names "msgbox", so that item reaches the last one and shows "Menu command:
    // msgbox".
    if (text == "mdichild")
        TESTMDICHILD(frame);
    else if (text == "layout")
        TESTLAYOUT(frame);
    else if (text == "widgets")
        TESTWIDGETS(frame);
    else if (text == "about")
        frame.MessageBox(kAboutText, "Remote terminal", rt::kMbIconInformation);
    else if (text == "exit")
        frame.Destroy();  // the terminal's main loop ends, and the program with it
    else
        frame.MessageBox("Menu command: " + text, "Message", rt::kMbIconInformation);
}

}  // namespace

rt::Value FRAME_PROC(rt::RObject& object, const std::string& event, const rt::Value& argument)
{
    RT_ROUTINE_ARGS("FRAME_PROC", event, argument);
    if (event == rt::kClickEvent) {
        object.as<rt::RFrameWindow>().MessageBox("You've pressed mouse button", "Message",
                                                 rt::kMbIconInformation);
        return {};
    }
    if (event == rt::kCloseEvent) {
        const rt::Value answer = object.as<rt::RFrameWindow>().MessageBox(
            "Do you want to exit?", "Question", rt::kMbYesNoQuestion);
        // A reply other than Yes gives false, which does not let the window close.
        return answer == rt::Value(rt::kIdYes);
    }
    if (event == rt::kCommandEvent)
        run_command(object.as<rt::RFrameWindow>(), argument);
    return {};
}

void setup_frame(rt::EventCallback callback)
{
    RT_ROUTINE("SETUP_FRAME");
    auto frame = rt::make<rt::RFrameWindow>()->Create(kTitle);
    // Set before the events are registered, so that the first report finds its callback.
    frame->bEvent = std::move(callback);
    frame->RegisterEvent(rt::kCloseEvent);
    frame->RegisterEvent(rt::kCommandEvent);
    frame->RegisterEvent(rt::kClickEvent);
    frame->SetMenu(menu());
    // CreateMDIClient also fills oMDIClient, which TESTMDICHILD needs later.
    frame->Add(frame->CreateMDIClient(), true);
    frame->Show(true);
}

}  // namespace demo
