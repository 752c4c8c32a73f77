#include "contact_form.h"

#include "rtserver/rtserver.h"

namespace contact_form {

namespace {

using rt::make;

constexpr const char* kQuitQuestion = "Quit the contact form?";

// Asks before the application ends; the answer is the reply to a "close" event, and true
// lets the terminal close the frame, which ends the program.
bool confirm_quit(rt::RFrameWindow& frame)
{
    const rt::Value answer =
        frame.MessageBox(kQuitQuestion, kTitle, rt::kMbYesNo | rt::kMbIconQuestion);
    return answer == rt::Value(rt::kIdYes);
}

// An edit's text as the terminal has it now. Get waits for the terminal's answer.
std::string text_of(rt::REdit& edit)
{
    const rt::Value text = edit.Get();
    return text.is_string() ? text.string() : std::string();
}

// An MDI child with a form of three edits and a Send button.
void open_form(const std::shared_ptr<rt::RFrameWindow>& frame)
{
    auto child = rt::checked(frame->oMDIClient, "Dialog").Dialog("New contact");
    auto form = make<rt::REditLayout>()->Create();
    child->Add(form);
    // An edit's name is how a test finds it; the number is its width in characters.
    auto name = make<rt::REdit>()->Create("name", "", 30);
    auto email = make<rt::REdit>()->Create("email", "", 30);
    auto message = make<rt::REdit>()->Create("message", "", 40);
    form->Add(name, "Name");
    form->Add(email, "E-mail");
    form->Add(message, "Message");

    auto send = make<rt::RButton>()->Create("Send");
    auto buttons = make<rt::RHLayout>()->Create(true);
    form->Add(buttons);  // no label: the row spans the form
    buttons->Add(send);

    // The callback holds the frame and the edits; the session lets go of them when it ends.
    send->on_event([frame, name, email, message](rt::RButton&, const std::string&) {
        const std::string who = text_of(*name);
        const std::string address = text_of(*email);
        if (const std::string problem = check_contact(who, address); !problem.empty()) {
            frame->MessageBox(problem, kTitle, rt::kMbOk | rt::kMbIconWarning);
            return;
        }
        frame->MessageBox("Thank you, " + who + ". We will write to " + address + ".", kTitle,
                          rt::kMbOk | rt::kMbIconInformation);
        for (const auto& edit : {name, email, message})
            edit->Set("");
    });
    send->RegisterEvent(rt::kClickEvent);
    child->Show(true);
}

// A dialog that runs modally: the Licence button shows a box while the run goes on, and
// Close, whose clicks nobody registered, ends the run.
void show_about(const std::shared_ptr<rt::RFrameWindow>& frame)
{
    auto dialog = frame->Dialog("About Contact form");
    auto column = make<rt::RVLayout>()->Create();
    dialog->Add(column);
    column->Add(make<rt::RLabel>()->Create("Contact form 1.0, an rtserver example"));
    auto row = make<rt::RHLayout>()->Create(true);
    column->Add(row);
    auto licence = make<rt::RButton>()->Create("Licence");
    licence->on_event([frame](rt::RButton&, const std::string&) {
        frame->MessageBox("You may copy this example freely.", "Licence",
                          rt::kMbOk | rt::kMbIconInformation);
    });
    licence->RegisterEvent(rt::kClickEvent);
    row->Add(licence);
    row->Add(make<rt::RButton>()->Create("Close"));
    dialog->Show(true);
    dialog->Execute();  // events keep coming in while the dialog runs
    dialog->Destroy();
}

// The frame's callback. Its result answers the event: for "close", whether the frame may
// close; for clicks and commands nil.
rt::Value on_frame_event(rt::RFrameWindow& frame, const std::string& event,
                         const rt::Value& command)
{
    if (event == rt::kCloseEvent)
        return confirm_quit(frame);
    if (event != rt::kCommandEvent || !command.is_string())
        return {};
    if (command.string() == "new")
        open_form(frame.self<rt::RFrameWindow>());
    else if (command.string() == "about")
        show_about(frame.self<rt::RFrameWindow>());
    else if (command.string() == "exit" && confirm_quit(frame))
        frame.Destroy();  // the terminal's main loop ends, and the program with it
    return {};
}

}  // namespace

std::string check_contact(const std::string& name, const std::string& email)
{
    if (name.find_first_not_of(' ') == std::string::npos)
        return "Please enter your name.";
    if (email.empty())
        return "Please enter your e-mail address.";
    // One "@" after a name, then a domain with a dot inside it; no spaces.
    const auto at = email.find('@');
    const auto dot = email.rfind('.');
    const bool one_at = at != std::string::npos && at > 0 && email.rfind('@') == at;
    const bool dotted_domain = dot != std::string::npos && dot > at + 1 && dot + 1 < email.size();
    if (!one_at || !dotted_domain || email.find(' ') != std::string::npos)
        return "\"" + email + "\" is not an e-mail address.";
    return {};
}

void setup()
{
    auto frame = make<rt::RFrameWindow>()->Create(kTitle);
    frame->on_event(on_frame_event);
    frame->RegisterEvent(rt::kCloseEvent);
    frame->RegisterEvent(rt::kCommandEvent);
    frame->SetMenu(rt::menu_bar({
        {"File", {{"New contact", "new"}, rt::MenuItem::separator(), {"Exit", "exit"}}},
        {"Help", {{"About", "about"}}},
    }));
    frame->Add(frame->CreateMDIClient(), true);
    frame->Show(true);
    open_form(frame);
}

}  // namespace contact_form
