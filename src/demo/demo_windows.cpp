/*
 * Builds three windows from nested layouts and widgets. Each test creates its window, adds a
 * layout, fills it and shows the window last. TESTMDICHILD opens its window through the frame's
 * MDI client, while the other two ask the frame for a dialog. TESTLAYOUT leaves closing to an
 * event handler, whereas TESTWIDGETS stays in Execute until the dialog has ended.
 */
#include "demo/demo_windows.h"

#include <cstdio>

#include "rtserver/runtime/call_trace.h"

namespace demo {

using rt::make;

namespace {

// NOTE: std::localtime, not localtime_r (which MinGW lacks): the server has one thread,
// and the result is copied before anything else can call it.
std::tm local_time_now()
{
    const std::time_t now = std::time(nullptr);
    return *std::localtime(&now);
}

// A button of a layout-test row, and whether it is added with the expand flag.
struct RowButton {
    const char* caption;
    bool expand;
};

constexpr RowButton kFixedButtons[4] = {
    {"I am button, expand=F", false},
    {"expand=F", false},
    {"expand=F", false},
    {"One more long button, expand=F", false},
};
// Two fixed buttons followed by two expanding ones, so that one row shows both kinds side by side.
constexpr RowButton kExpandingButtons[4] = {
    {"I am button, expand=F", false},
    {"expand=F", false},
    {"expand=T", true},
    {"One more long button, expand=T", true},
};

// The homogeneous flag belongs to the whole row and goes to its Create; the expand flag belongs to
// a single button and goes to Add.
void add_button_row(rt::RVLayout& column, const char* label, bool homogeneous,
                    const RowButton (&buttons)[4])
{
    column.Add(make<rt::RLabel>()->Create(label));
    auto row = make<rt::RHLayout>()->Create(homogeneous);
    column.Add(row);
    for (const auto& button : buttons) {
        auto made = make<rt::RButton>()->Create(button.caption);
        // A button that does not expand is added without a second argument (nil, not false).
        if (button.expand)
            row->Add(made, true);
        else
            row->Add(made);
    }
}

}  // namespace

std::string mdi_child_title(const std::tm& time)
{
    // Eight characters and the terminator take 9 of the 16 bytes; five past nine and three seconds
    // gives "09:05:03".
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", time.tm_hour, time.tm_min, time.tm_sec);
    return std::string("MDI child ") + clock;
}

void TESTMDICHILD(rt::RFrameWindow& frame)
{
    RT_ROUTINE("TESTMDICHILD");
    // The frame must have its MDI client by now, as it does after setup_frame.
    auto child = rt::checked(frame.oMDIClient, "Dialog").Dialog(mdi_child_title(local_time_now()));
    auto row = make<rt::RHLayout>()->Create(true);
    child->Add(row);
    row->Add(make<rt::RButton>()->Create("OK"));
    row->Add(make<rt::RButton>()->Create("Cancel"));
    row->Add(make<rt::REdit>()->Create("name", "Hello", 20), true);
    child->Show(true);
}

void TESTLAYOUT(rt::RFrameWindow& frame)
{
    RT_ROUTINE("TESTLAYOUT");
    auto dialog = frame.Dialog("Layout test");
    // The handler gets the dialog as self and captures nothing, so it holds no reference to the
    // dialog it belongs to.
    dialog->on_event([](rt::RDialog& self, const std::string& event) -> rt::Value {
        if (event == rt::kCloseEvent)
            self.Destroy();
        return true;
    });
    dialog->RegisterEvent(rt::kCloseEvent);
    auto column = make<rt::RVLayout>()->Create();
    dialog->Add(column);
    // Both button tables are shown with both homogeneous settings: rows 1 and 2 differ in that
    // flag alone, and so do rows 3 and 4.
    add_button_row(*column, "HLayout() Homogeneous=F", false, kFixedButtons);
    add_button_row(*column, "HLayout() Homogeneous=T", true, kFixedButtons);
    add_button_row(*column, "HLayout() Homogeneous=F", false, kExpandingButtons);
    add_button_row(*column, "HLayout() Homogeneous=T", true, kExpandingButtons);
    dialog->Show(true);
}

void TESTWIDGETS(rt::RFrameWindow& frame)
{
    RT_ROUTINE("TESTWIDGETS");
    auto dialog = frame.Dialog("Widgets test");
    auto form = make<rt::REditLayout>()->Create();
    dialog->Add(form);
    form->Add(make<rt::REdit>()->Create("name", "Arvid", 30), "Name");
    form->Add(make<rt::REdit>()->Create("fname", "Tammel", 30), "Family name");
    auto buttons = make<rt::RHLayout>()->Create(true);
    form->Add(buttons);
    buttons->Add(make<rt::RButton>()->Create("OK"));
    buttons->Add(make<rt::RButton>()->Create("Cancel"));
    dialog->Show(true);
    RT_LINE();
    dialog->Execute();
    RT_LINE();
    // Execute leaves the dialog in existence, so it is destroyed here.
    dialog->Destroy();
}

}  // namespace demo
