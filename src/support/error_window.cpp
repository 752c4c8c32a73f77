/*
 * Shows a report in a modal window driven by its own message loop, or passes it to a replacement
 * function or a message box. show_error_window picks the way; run_error_window leaves the report
 * in g_report_being_shown, creates the window and pumps messages until it is gone. Messages come
 * in through error_window_callable, which finds the window's report and calls ERRDLGPROC to create
 * the controls, react to the buttons and lay out after a resize. The report has to be in place
 * before the window is created, because creation already runs the procedure.
 */
#include "support/error_window.h"

#include <algorithm>
#include <map>

#include "platform/local_windows.h"
#include "platform/message_box.h"
#include "rtserver/support/core0.h"
#include "support/error_mailer.h"
#include "support/window_procedure.h"
#include "support/window_words.h"

namespace rt::support {

namespace lw = platform::local_windows;
namespace ew = error_window;

namespace {

constexpr std::uint32_t kReportStyle = win32::kWsChild | win32::kWsVisible | win32::kWsVScroll |
                                       win32::kWsHScroll | win32::kWsTabStop |
                                       win32::kEsMultiline | win32::kEsReadOnly |
                                       win32::kEsAutoVScroll | win32::kEsAutoHScroll |
                                       win32::kEsWantReturn;
constexpr std::uint32_t kButtonStyle = win32::kWsChild | win32::kWsVisible | win32::kWsTabStop;
constexpr std::uint32_t kStaticStyle = win32::kWsChild | win32::kWsVisible;

// Client-area layout: the buttons keep this distance from the right edge, the text field
// this much room to the right and below.
constexpr int kButtonsFromRight = 75;
// The field starts at 10, so its right edge lies at width - 85, ten units left of the buttons at
// width - 75.
constexpr int kReportWidthLess = 95;
// The field starts at 45, which leaves 20 units free below it.
constexpr int kReportHeightLess = 65;

// Held in a function so that it is constructed on first use, even when that happens during the
// start of another static object.
ErrorWindow& replacement()
{
    static ErrorWindow window;
    return window;
}

// The most recently created OK button.
lw::WindowHandle g_ok_button = 0;

// Each window's report, from its creation on. The window procedure is made once per
// process; a window takes the report of its showing when it is created.
std::map<lw::WindowHandle, std::string>& reports()
{
    static std::map<lw::WindowHandle, std::string> by_window;
    return by_window;
}
// Serves the window being created, until its WM_CREATE has stored a copy under its handle.
std::string g_report_being_shown;

// Handles travel as floating-point numbers. The step through a signed integer keeps a negative one
// defined, which a direct conversion to an unsigned type would not be. A value that is no number
// gives 0, no window.
lw::WindowHandle handle_of(const Value& v)
{
    return v.is_number() ? static_cast<lw::WindowHandle>(static_cast<std::intptr_t>(v.number())) : 0;
}

int number_of(const Value& v)
{
    return v.is_number() ? static_cast<int>(v.number()) : 0;
}

// Creates one child, gives it the system's proportional ANSI font in place of the default one, and
// remembers the OK button for the focus call in create_controls.
void create_control(lw::WindowHandle window, int id, const char* class_name, std::string_view text,
                    std::uint32_t style, std::uint32_t ex_style, int left, int top, int width,
                    int height)
{
    const lw::WindowHandle control = lw::create_window({ex_style, class_name, text, style, left, top,
                                                        width, height, window, id,
                                                        native_state().instance});
    lw::send_message(control, win32::kWmSetFont, lw::stock_object(win32::kAnsiVarFont), 0);
    if (id == ew::kOkId)
        g_ok_button = control;
}

// Works on its own copy of the report: a zero byte would end the window text early, so each
// becomes a blank here, while the stored report that is mailed keeps its bytes.
void create_controls(lw::WindowHandle window, std::string report)
{
    std::replace(report.begin(), report.end(), '\0', ' ');
    create_control(window, ew::kMessageId, "static", ew::kMessage, kStaticStyle, 0, 10, 10, 380, 15);
    create_control(window, ew::kStatusId, "static", "", kStaticStyle, 0, 10, 25, 380, 15);
    // The order of creation is also the tab order: report, OK, send.
    create_control(window, ew::kReportId, "edit", report, kReportStyle, win32::kWsExClientEdge, 10,
                   45, 380, 220);
    create_control(window, ew::kOkId, "button", ew::kOkText, kButtonStyle | win32::kBsDefPushButton,
                   0, 400, 45, 60, 24);
    create_control(window, ew::kSendId, "button", ew::kSendText, kButtonStyle | win32::kBsPushButton,
                   0, 400, 80, 60, 24);
    lw::set_focus(g_ok_button);
}

void send_report(lw::WindowHandle window, const std::string& report)
{
    const lw::WindowHandle ok = lw::dialog_item(window, ew::kOkId);
    const lw::WindowHandle status = lw::dialog_item(window, ew::kStatusId);
    // Both buttons go off before ERRORSEND, which dispatches window messages while it runs: a
    // click on OK would destroy the window in the middle of sending, and a second click on send
    // would start another mail inside the first.
    lw::enable_window(ok, false);
    lw::enable_window(lw::dialog_item(window, ew::kSendId), false);
    lw::set_window_text(status, ew::kSending);
    const std::string failure = ERRORSEND(report);
    lw::set_window_text(status, failure.empty() ? std::string(ew::kSent) : ew::kSendFailed + failure);
    lw::enable_window(ok, true);
    // The send button had the focus and is disabled for good: without this, the keyboard
    // could no longer reach OK.
    lw::set_focus(ok);
}

// Takes the client size. At 460 by 280 the field becomes 365 by 215 and both buttons move to 385.
void lay_out(lw::WindowHandle window, int width, int height)
{
    lw::move_window(lw::dialog_item(window, ew::kReportId), 10, 45, width - kReportWidthLess,
                    height - kReportHeightLess, true);
    lw::move_window(lw::dialog_item(window, ew::kOkId), width - kButtonsFromRight, 45, 60, 24, true);
    lw::move_window(lw::dialog_item(window, ew::kSendId), width - kButtonsFromRight, 80, 60, 24, true);
}

// The callable behind the window procedure: ERRDLGPROC with the window's own report.
Value error_window_callable(std::span<const Value> args)
{
    const lw::WindowHandle window = handle_of(args[0]);
    // Stored before ERRDLGPROC runs, and by assignment, so an old entry under a reused handle is
    // replaced.
    if (number_of(args[1]) == static_cast<int>(win32::kWmCreate))
        reports()[window] = g_report_being_shown;
    // Windows sends some messages, such as WM_NCCREATE, before WM_CREATE; they find no entry and
    // get the report being shown. The reference stays valid if a nested window adds its own entry,
    // since a map does not move its elements.
    const auto found = reports().find(window);
    const std::string& report = found != reports().end() ? found->second : g_report_being_shown;
    return ERRDLGPROC(args[0], args[1], args[2], args[3], report);
}

// Makes the window procedure and registers the class with it, once per process.
void register_error_window_class()
{
    // A static initialised by a lambda runs once, so later windows share the same class and
    // procedure.
    static const bool registered = [] {
        const Value made = MAKEWNDPROC(Value::callback(error_window_callable));
        lw::WindowClass window_class{ew::kClassName};
        window_class.procedure =
            made.is_number() ? static_cast<platform::window_procedures::Address>(made.number()) : 0;
        window_class.instance = native_state().instance;
        window_class.icon = win32::kIdiApplication;
        window_class.cursor = win32::kIdcArrow;
        // Windows expects a system colour as its index plus one here, so that index 0 differs from
        // no brush.
        window_class.background = win32::kColorMenu + 1;
        // NOTE: nothing depends on the registration: a window that cannot be created leaves
        // the report in the log only.
        return lw::register_class(window_class);
    }();
    (void)registered;
}

void run_error_window(const std::string& report)
{
    register_error_window_class();
    // Must precede create_window, which delivers WM_CREATE before it returns.
    g_report_being_shown = report;
    const lw::WindowHandle window = lw::create_window({0, ew::kClassName, ew::kTitle, ew::kStyle,
                                                       ew::kLeft, ew::kTop, ew::kWidth, ew::kHeight,
                                                       0, 0, native_state().instance});
    // The procedure has already run inside create_window, so this check comes before the window is
    // shown; the loop repeats it after each message.
    rethrow_window_procedure_exception();
    lw::show_window(window, win32::kSwShowNormal);
    lw::update_window(window);
    // NOTE: nothing posts a quit message: the loop ends when OK has destroyed the window.
    while (lw::is_window(window)) {
        if (!lw::next_dialog_message(window))
            break;
        rethrow_window_procedure_exception();
    }
    // Only now may the entry go: while messages are handled, ERRDLGPROC and send_report hold a
    // reference to it. After a failed creation there is nothing to pump.
    reports().erase(window);
}

}  // namespace

// Handled or not, a message goes on to the default procedure, whose result is returned. For
// WM_CREATE that is 0, which lets the creation continue.
Value ERRDLGPROC(const Value& window, const Value& message, const Value& wparam,
                 const Value& lparam, const std::string& report)
{
    const lw::WindowHandle w = handle_of(window);
    switch (static_cast<std::uint32_t>(number_of(message))) {
    case win32::kWmCreate:
        create_controls(w, report);
        break;
    case win32::kWmCommand:
        // The high word is the notification code, and 0 is a button click; other notifications,
        // such as those of the edit field, stop here. The low word is the control's id.
        if (HIWORD(wparam).number() != 0)
            break;
        if (LOWORD(wparam).number() == ew::kOkId)
            lw::destroy_window(w);
        else if (LOWORD(wparam).number() == ew::kSendId)
            send_report(w, report);
        break;
    case win32::kWmSize:
        // lParam packs the client width in the low word and the height in the high one: 18350540
        // is 280 * 65536 + 460, so 460 by 280.
        if (wparam.is_number() && wparam.number() == win32::kSizeRestored)
            lay_out(w, static_cast<int>(LOWORD(lparam).number()),
                    static_cast<int>(HIWORD(lparam).number()));
        break;
    default:
        break;
    }
    const platform::window_procedures::Message m{
        w, static_cast<std::uint32_t>(number_of(message)),
        wparam.is_number() ? static_cast<std::uintptr_t>(static_cast<std::intptr_t>(wparam.number())) : 0,
        lparam.is_number() ? static_cast<std::intptr_t>(lparam.number()) : 0};
    return static_cast<double>(platform::window_procedures::call_default(
        platform::window_procedures::DefaultProcedure::Window, 0, m));
}

void show_error_window(const std::string& report)
{
    // Calls a copy, so the replacement may itself call set_error_window without destroying the
    // function that is running.
    if (const ErrorWindow window = replacement()) {
        window(report);
        return;
    }
    if (!lw::has_local_windows()) {
        platform::message_box(report, ew::kTitle, win32::kMbIconError);
        return;
    }
    run_error_window(report);
}

ErrorWindow set_error_window(ErrorWindow window)
{
    // The move leaves the stored function in an unspecified state, so it is assigned anew at once.
    ErrorWindow previous = std::move(replacement());
    replacement() = std::move(window);
    return previous;
}

}  // namespace rt::support
