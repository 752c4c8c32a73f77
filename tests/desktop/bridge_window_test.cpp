// The window-procedure bridge with real windows: a window class whose procedure comes from
// MAKEWNDPROC, and messages sent to its window reaching the callback or the default
// processing of the slot's default code.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "support/window_procedure.h"

namespace {

using rt::Value;

// Both numbers lie above WM_USER, so Windows does not send them while it creates a window.
// kChained is left out of the message list, so it takes the default path.
constexpr UINT kListed = WM_USER + 100;
constexpr UINT kChained = WM_USER + 101;
// The two results differ from each other and from the 0 and TRUE of the default processing, so a
// result alone shows who answered.
constexpr LRESULT kCallbackResult = 42, kChainedResult = 77;

// Creation messages pass through here too when a class chains to this procedure. Without
// DefWindowProcA, WM_NCCREATE would get 0 and no window would be made.
LRESULT CALLBACK earlier_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == kChained)
        return kChainedResult;
    return DefWindowProcA(window, message, wparam, lparam);
}

// A class whose procedure is made for a recording callback, and one window of it.
struct BridgedWindow {
    std::vector<UINT> seen;
    HWND window = nullptr;

    // The callback keeps `this`, so the object must stay where it was built. The class stays
    // registered after the window is gone, hence a separate class name for each test.
    BridgedWindow(const std::string& class_name, const Value& messages, const Value& default_code)
    {
        const Value procedure = rt::support::MAKEWNDPROC(
            Value::callback([this](std::span<const Value> args) -> Value {
                seen.push_back(static_cast<UINT>(args[1].number()));
                // CreateWindowExA gives up when WM_NCCREATE is answered with 0. WM_CREATE may get
                // 42, as only -1 stops creation there.
                return args[1].number() == WM_NCCREATE ? Value(true) : Value(kCallbackResult);
            }),
            messages, default_code);
        EXPECT_TRUE(procedure.is_number() && procedure.number() != 0);
        WNDCLASSA wc{};
        // The address comes back as a double, which is exact up to 2^53 and so holds a user-mode
        // address without loss.
        wc.lpfnWndProc = reinterpret_cast<WNDPROC>(static_cast<std::uintptr_t>(procedure.number()));
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.cbWndExtra = DLGWINDOWEXTRA;  // room for the dialog procedure's data
        wc.lpszClassName = class_name.c_str();
        // An ASSERT macro returns from its function and cannot be used in a constructor. The tests
        // therefore check `window` for null themselves.
        EXPECT_NE(RegisterClassA(&wc), 0);
        // The creation messages are sent inside this call, so the callback can run and fill `seen`
        // while `window` is still null.
        window = CreateWindowExA(0, class_name.c_str(), "before", WS_OVERLAPPED, 0, 0, 100, 100,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    ~BridgedWindow()
    {
        // Destruction sends further messages through the procedure. `seen` is still alive then, as
        // members go only after this body.
        if (window)
            DestroyWindow(window);
    }
    bool saw(UINT message) const { return std::find(seen.begin(), seen.end(), message) != seen.end(); }
    std::string title() const
    {
        char text[64] = {};
        GetWindowTextA(window, text, sizeof text);
        return text;
    }
};

struct BridgeWithWindows : ::testing::Test {
    void SetUp() override { rt::support::prepare_window_procedures(); }
};

TEST_F(BridgeWithWindows, ListedMessagesReachTheCallbackAndOthersDefWindowProc)
{
    BridgedWindow w("BridgeDefault", rt::array(kListed), 0);
    ASSERT_NE(w.window, nullptr) << "no window (is there a display?)";
    EXPECT_EQ(SendMessageA(w.window, kListed, 1, -1), kCallbackResult);
    // DefWindowProcA answers TRUE once it has stored the text; the callback would have given 42.
    EXPECT_EQ(SendMessageA(w.window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("after")), TRUE);
    EXPECT_EQ(w.title(), "after") << "DefWindowProcA stored the title";
    // A single entry also shows that the creation messages and the title's WM_SETTEXT and
    // WM_GETTEXT went past the callback.
    EXPECT_EQ(w.seen, std::vector<UINT>{kListed});
}

TEST_F(BridgeWithWindows, WithoutAListEveryMessageReachesTheCallback)
{
    BridgedWindow w("BridgeAll", Value(), 0);
    ASSERT_NE(w.window, nullptr);
    EXPECT_TRUE(w.saw(WM_NCCREATE));
    EXPECT_TRUE(w.saw(WM_CREATE));
    // The result is 42 and not TRUE: with no list, default code 0 is not consulted even for a
    // system message.
    EXPECT_EQ(SendMessageA(w.window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("after")), kCallbackResult);
    EXPECT_TRUE(w.saw(WM_SETTEXT));
}

TEST_F(BridgeWithWindows, DefaultCodeOneGivesUnlistedMessagesToDefDlgProc)
{
    BridgedWindow w("BridgeDialog", rt::array(kListed), 1);
    ASSERT_NE(w.window, nullptr);
    // Only the dialog procedure keeps a default button id; DefWindowProc answers 0.
    SendMessageA(w.window, DM_SETDEFID, 7, 0);
    // The low word carries the id 7 that was just set, the high word the mark that an id exists.
    EXPECT_EQ(SendMessageA(w.window, DM_GETDEFID, 0, 0), MAKELRESULT(7, DC_HASDEFID));
    EXPECT_TRUE(w.seen.empty());
}

TEST_F(BridgeWithWindows, DefaultCodeTwoGivesUnlistedMessagesToDefMDIChildProc)
{
    HWND frame = CreateWindowExA(0, "Static", "frame", WS_OVERLAPPEDWINDOW, 0, 0, 300, 300, nullptr,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(frame, nullptr);
    // No window menu, and 1000 as the id of the first child window.
    CLIENTCREATESTRUCT ccs{nullptr, 1000};
    HWND client = CreateWindowExA(0, "MDICLIENT", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 300, 300,
                                  frame, nullptr, GetModuleHandleA(nullptr), &ccs);
    ASSERT_NE(client, nullptr);
    // This callback only fills the slot: kListed is not sent in this test, so every message goes
    // to the default processing.
    const Value procedure = rt::support::MAKEWNDPROC(
        Value::callback([](std::span<const Value>) -> Value { return Value(); }), rt::array(kListed), 2);
    WNDCLASSA wc{};
    wc.lpfnWndProc = reinterpret_cast<WNDPROC>(static_cast<std::uintptr_t>(procedure.number()));
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "BridgeMdiChild";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND child = CreateWindowExA(WS_EX_MDICHILD, "BridgeMdiChild", "child", WS_CHILD | WS_VISIBLE,
                                 0, 0, 100, 100, client, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(child, nullptr);
    // The MDI child procedure makes an activated child the client's active one.
    SendMessageA(child, WM_CHILDACTIVATE, 0, 0);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(client, WM_MDIGETACTIVE, 0, 0)), child);
    // Destroying the frame takes the client and the child with it.
    DestroyWindow(frame);
}

TEST_F(BridgeWithWindows, DefaultCodeThreeAnswersUnlistedMessagesWithZero)
{
    // WM_NCCREATE has to be listed: default code 3 would answer it with 0 and creation would fail.
    // WM_CREATE can stay unlisted, as 0 lets creation go on.
    BridgedWindow w("BridgeNothing", rt::array(WM_NCCREATE, kListed), 3);
    ASSERT_NE(w.window, nullptr);
    EXPECT_EQ(SendMessageA(w.window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("after")), 0);
    EXPECT_EQ(SendMessageA(w.window, kListed, 0, 0), kCallbackResult);
    EXPECT_FALSE(w.saw(WM_SETTEXT));
}

TEST_F(BridgeWithWindows, ALargerDefaultCodeChainsToThatWindowProcedure)
{
    // The code is the procedure's address as a number. Windows maps no code at the lowest
    // addresses, so it cannot be mistaken for the codes 0 to 3.
    BridgedWindow w("BridgeChain", rt::array(kListed),
                    static_cast<double>(reinterpret_cast<std::uintptr_t>(&earlier_procedure)));
    ASSERT_NE(w.window, nullptr);
    // DefWindowProcA would answer 0 here, so 77 can only come from earlier_procedure.
    EXPECT_EQ(SendMessageA(w.window, kChained, 0, 0), kChainedResult);
    EXPECT_EQ(SendMessageA(w.window, kListed, 0, 0), kCallbackResult);
    EXPECT_EQ(w.seen, std::vector<UINT>{kListed});
}

}  // namespace
