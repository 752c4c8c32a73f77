// The error window on a real desktop: its class, geometry, controls, texts, styles and font
// read back through the system while it runs its message loop, its layout after a resize,
// and OK ending the loop; the send button mailing the report to the SMTP server on
// 127.0.0.1:25 that with-mail-server.py runs, or failing to reach one.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "rtserver/support/core0.h"
#include "support/error_window.h"

namespace {

namespace ew = rt::support::error_window;
using namespace std::chrono_literals;

// The report: windows-1257 Lithuanian letters, and a NUL that is shown as a blank.
const std::string kReport = std::string("Apra\xF0ymas: d\xEBl klaidos\r\nDuomen\xF8 ") +
                            std::string(1, '\0') + "sritys\r\n";
const std::wstring kShownReport = L"Apra\u0161ymas: d\u0117l klaidos\r\nDuomen\u0173  sritys\r\n";

// Waits until the condition holds; false after the time-out.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string class_of(HWND window)
{
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::wstring text_of(HWND window)
{
    // NOTE: WM_GETTEXT reads an edit control's text across threads, GetWindowText would not.
    wchar_t text[512] = {};
    SendMessageW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    return text;
}

// A child's rectangle in its parent's client coordinates: left, top, width, height.
std::vector<long> place_of(HWND child)
{
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

struct Control {
    int id;
    const char* class_name;
    std::wstring text;
    std::vector<long> place;
    DWORD style;
    DWORD ex_style;
};

// The text for a failure message: ASCII as it is, any other letter as '?'.
std::string narrow(const std::wstring& text)
{
    std::string bytes;
    for (wchar_t c : text)
        bytes += c < 0x80 ? static_cast<char>(c) : '?';
    return bytes;
}

// Shows the report in an error window, whose loop runs on this thread, and runs the checks
// on another thread, as a user would. The checks get the window once it is visible and end
// by closing it; should they not, a watchdog does.
void with_error_window(const std::string& report, const std::function<void(HWND)>& checks)
{
    auto checking = std::async(std::launch::async, [&checks] {
        HWND window = nullptr;
        EXPECT_TRUE(eventually([&] {
            window = FindWindowA(ew::kClassName, ew::kTitle);
            return window && IsWindowVisible(window);
        })) << "no error window appeared (is there a display?)";
        if (window)
            checks(window);
    });
    std::thread watchdog([&checking] {
        if (checking.wait_for(60s) == std::future_status::timeout)
            if (HWND w = FindWindowA(ew::kClassName, ew::kTitle))
                PostMessageA(w, WM_COMMAND, MAKEWPARAM(ew::kOkId, BN_CLICKED), 0);
    });
    rt::support::show_error_window(report);
    checking.get();
    watchdog.join();
}

struct ErrorWindowOnTheDesktop : ::testing::Test {
    void SetUp() override { rt::support::ZELM32INIT(); }
};

TEST_F(ErrorWindowOnTheDesktop, ShowsTheReportAsSpecifiedAndClosesWithOk)
{
    with_error_window(kReport, [](HWND window) {
        EXPECT_EQ(class_of(window), ew::kClassName);
        EXPECT_EQ(text_of(window), L"Klaida");
        RECT outer;
        GetWindowRect(window, &outer);
        EXPECT_EQ(std::vector<long>({outer.left, outer.top, outer.right, outer.bottom}),
                  std::vector<long>({250, 150, 730, 450}));
        const DWORD style = GetWindowLongA(window, GWL_STYLE);
        EXPECT_EQ(style & ~WS_VISIBLE & ~WS_CLIPSIBLINGS, WS_POPUP | WS_CAPTION | WS_THICKFRAME | 4u);
        EXPECT_EQ(style & WS_SYSMENU, 0u) << "no close button";
        EXPECT_EQ(GetClassLongA(window, GCL_STYLE), 0u);
        EXPECT_EQ(GetClassLongPtrA(window, GCLP_HBRBACKGROUND), COLOR_MENU + 1);
        EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrA(window, GCLP_HICON)),
                  LoadIconA(nullptr, MAKEINTRESOURCEA(32512)));
        EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrA(window, GCLP_HCURSOR)),
                  LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)));

        // Showing the window sizes it, and the layout follows its client area from then on.
        RECT client;
        GetClientRect(window, &client);
        const long w = client.right, h = client.bottom;
        EXPECT_LT(w, 480);
        const DWORD child = WS_CHILD | WS_VISIBLE;
        const Control controls[] = {
            {99, "Static", L"\u012Evyko klaida. Informacija i\u0161saugota faile 'KLAIDOS.LOG'",
             {10, 10, 380, 15}, child, 0},
            {100, "Static", L"", {10, 25, 380, 15}, child, 0},
            {101, "Edit", kShownReport, {10, 45, w - 95, h - 65},
             child | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY |
                 ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN,
             WS_EX_CLIENTEDGE},
            {102, "Button", L"&OK", {w - 75, 45, 60, 24}, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
            {103, "Button", L"&Si\u0173sti", {w - 75, 80, 60, 24}, child | WS_TABSTOP | BS_PUSHBUTTON, 0},
        };
        HWND previous = nullptr;
        for (const Control& c : controls) {
            SCOPED_TRACE(c.id);
            HWND control = GetDlgItem(window, c.id);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(GetWindow(control, GW_HWNDPREV), previous) << "created in the table's order";
            previous = control;
            EXPECT_STRCASEEQ(class_of(control).c_str(), c.class_name);
            EXPECT_EQ(text_of(control), c.text);
            EXPECT_EQ(place_of(control), c.place);
            EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE)), c.style);
            EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(control, GWL_EXSTYLE)) & ~WS_EX_NOPARENTNOTIFY,
                      c.ex_style);
            EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0)),
                      GetStockObject(ANSI_VAR_FONT));
        }
        GUITHREADINFO gui{};
        gui.cbSize = sizeof gui;
        GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &gui);
        EXPECT_EQ(gui.hwndFocus, GetDlgItem(window, ew::kOkId)) << "the OK button has the focus";

        // Widening by 100 pixels moves the buttons and widens the text field alike.
        SetWindowPos(window, nullptr, 0, 0, 580, 300, SWP_NOMOVE | SWP_NOZORDER);
        EXPECT_EQ(place_of(GetDlgItem(window, 101)), (std::vector<long>{10, 45, w + 5, h - 65}));
        EXPECT_EQ(place_of(GetDlgItem(window, 102)), (std::vector<long>{w + 25, 45, 60, 24}));
        EXPECT_EQ(place_of(GetDlgItem(window, 103)), (std::vector<long>{w + 25, 80, 60, 24}));
        EXPECT_EQ(place_of(GetDlgItem(window, 99)), (std::vector<long>{10, 10, 380, 15}));
        EXPECT_EQ(place_of(GetDlgItem(window, 100)), (std::vector<long>{10, 25, 380, 15}));

        // A command whose notification code is not 0 is no click.
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(ew::kOkId, 1), 0);
        std::this_thread::sleep_for(200ms);
        EXPECT_TRUE(IsWindow(window));

        PostMessageA(window, WM_COMMAND, MAKEWPARAM(ew::kOkId, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, ew::kOkId)));
        EXPECT_TRUE(eventually([&] { return !IsWindow(window); }));
    });
}

// The mails that the SMTP server beside the test has received so far, oldest first, from
// the folder where with-mail-server.py keeps them.
std::vector<std::string> received_mails(const std::string& directory)
{
    std::vector<std::string> mails;
    for (int n = 1;; ++n) {
        std::ifstream file(directory + "\\mail-" + std::to_string(n) + ".eml", std::ios::binary);
        if (!file)
            return mails;
        mails.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
}

// Sets an environment variable for this process; the settings read it when they are needed.
void set_variable(const std::string& name, const std::string& value)
{
    ASSERT_EQ(_putenv((name + "=" + value).c_str()), 0) << name;
}

struct SendCase {
    const char* smtp_server;
    std::wstring status;
    bool mailed;
};

TEST_F(ErrorWindowOnTheDesktop, SendMailsTheReportOnceAndShowsTheOutcome)
{
    const SendCase cases[] = {
        // The server beside the test listens on this address alone.
        {"127.0.0.1", L"Nusi\u0173sta s\u0117kmingai", true},
        // Nothing listens on port 25 here: the connection is refused (WSAECONNREFUSED).
        {"127.0.0.2", L"Siuntimo klaida: connect() error10061", false},
    };
    const char* mail_variable = std::getenv("RT_TEST_MAIL_DIR");
    ASSERT_NE(mail_variable, nullptr)
        << "RT_TEST_MAIL_DIR is not set: run the test under with-mail-server.py";
    // NOTE: a copy, as setting a variable may move the environment that getenv points into.
    const std::string mail_directory = mail_variable;
    set_variable("ZELM32_SMTP_TIMEOUT", "20");
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.smtp_server);
        set_variable("ZELM32_SMTP_SERVER", c.smtp_server);
        const std::size_t mails_before = received_mails(mail_directory).size();
        with_error_window(kReport, [&c](HWND window) {
            HWND status = GetDlgItem(window, ew::kStatusId);
            HWND send = GetDlgItem(window, ew::kSendId);
            HWND ok = GetDlgItem(window, ew::kOkId);
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(ew::kSendId, BN_CLICKED),
                         reinterpret_cast<LPARAM>(send));
            EXPECT_TRUE(eventually([&] { return text_of(status) == c.status; }, 30s))
                << "status: " << narrow(text_of(status));
            // Sent or not, OK is enabled again and has the focus, so that the keyboard
            // reaches it; the window's thread does that just after it shows the status.
            const auto focus = [window] {
                GUITHREADINFO gui{};
                gui.cbSize = sizeof gui;
                GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &gui);
                return gui.hwndFocus;
            };
            EXPECT_TRUE(eventually([&] { return IsWindowEnabled(ok) && focus() == ok; }))
                << "OK enabled: " << IsWindowEnabled(ok) << ", focus on OK: " << (focus() == ok);
            // The send button stays disabled.
            EXPECT_FALSE(IsWindowEnabled(send));

            PostMessageA(window, WM_COMMAND, MAKEWPARAM(ew::kOkId, BN_CLICKED),
                         reinterpret_cast<LPARAM>(ok));
            EXPECT_TRUE(eventually([&] { return !IsWindow(window); }));
        });
        const std::vector<std::string> mails = received_mails(mail_directory);
        ASSERT_EQ(mails.size(), mails_before + (c.mailed ? 1 : 0));
        if (c.mailed) {
            // The body keeps the report's bytes, its NUL too, and ends with an empty line.
            const std::string& mail = mails.back();
            const std::size_t body = mail.find("\r\n\r\n");
            ASSERT_NE(body, std::string::npos) << mail;
            EXPECT_NE(mail.find("Subject: KLAIDOS\r\n"), std::string::npos) << mail;
            EXPECT_EQ(mail.substr(body + 4), kReport + "\r\n");
        }
    }
    set_variable("ZELM32_SMTP_SERVER", "");
    set_variable("ZELM32_SMTP_TIMEOUT", "");
}

}  // namespace
