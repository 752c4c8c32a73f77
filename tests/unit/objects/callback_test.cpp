// Typed event callbacks (on_event), class checks (as, checked) and their runtime errors.

#include <gtest/gtest.h>

#include "rtserver/objects/rtsobjec.h"
#include "rtserver/runtime/runtime_error.h"
#include "rtserver/session/object_registry.h"
#include "session/session.h"
#include "rtserver/session/session_loop.h"
#include "support/scripted_terminal.h"
#include "support/test_object.h"

namespace {

using rt::make;
using rt::Value;
using test::ScriptedTerminal;

// Exercises how a typed callback given to on_event is wrapped into bEvent, and how object
// references are converted with a class check. The class is checked when the callback is set and
// again when it is called, since bEvent can also be copied directly. Some tests call bEvent by
// hand; others run RMAIN against a scripted terminal, whose events reach the callback and whose
// nil reply ends the loop.
const Value nil;

// Turns raised runtime errors into exceptions for the test, and puts the previous handler
// back afterwards.
struct ThrowingHandler {
    // set_error_handler hands back the handler it replaces, which is kept for the destructor.
    ThrowingHandler()
        : previous(rt::set_error_handler([](rt::RuntimeError& e) -> Value { throw e; }))
    {
    }
    ~ThrowingHandler() { rt::set_error_handler(std::move(previous)); }
    rt::ErrorHandler previous;
};

// Runs the action under a throwing handler and returns a copy of the error, which outlives that
// handler. If nothing is raised, the test is marked failed and an empty error is returned, so the
// caller's checks still run.
rt::RuntimeError raised_by(const std::function<void()>& action)
{
    ThrowingHandler handler;
    try {
        action();
    } catch (const rt::RuntimeError& error) {
        return error;
    }
    ADD_FAILURE() << "no runtime error was raised";
    return {};
}

struct Callbacks : ::testing::Test {
    rt::ScopedSession session;
};

TEST_F(Callbacks, TheSessionLoopHandsTheCallbackItsConcreteClassAndPostsItsResult)
{
    ScriptedTerminal terminal;
    terminal.connect_server();
    auto frame = make<rt::RFrameWindow>();
    std::vector<std::string> seen;
    terminal.run([](ScriptedTerminal& t) {
        // Events are held back until the main loop has started, when the callback below is already
        // set.
        t.receive_until("#RtcMain");
        t.event("command", 1, "about", true);
        EXPECT_EQ(t.receive().message, rt::array("return", "command done"));
        t.event("lclick", 1);
        EXPECT_EQ(t.receive().message, rt::array("return", "lclick done"));
        t.reply(nil);
    });
    frame->Create("T");
    frame->CreateMDIClient();
    frame->on_event([&](rt::RFrameWindow& f, const std::string& event, const Value& argument) {
        // A member only the concrete class has.
        seen.push_back(event + " " + rt::debug_text(argument) + " " + rt::debug_text(f.oMDIClient->nTID));
        return event + " done";
    });
    rt::RMAIN();
    terminal.finish();
    // The 2 is the TID of the MDI client, created after frame 1; the click carries no argument,
    // hence nil.
    EXPECT_EQ(seen, (std::vector<std::string>{"command \"about\" 2", "lclick nil 2"}));
}

TEST_F(Callbacks, ACallbackMayLeaveOutTheArgumentAndReturnNothing)
{
    auto dialog = make<rt::RDialog>();
    std::string last;
    // A callback that returns nothing has nil as its result.
    dialog->on_event([&](rt::RDialog&, const std::string& event) { last = event; });
    EXPECT_EQ(dialog->bEvent(*dialog, "close", nil), nil);
    EXPECT_EQ(last, "close");

    // Written for any object, also as a base-class callback.
    dialog->on_event([](rt::RLayout& layout, const std::string&, const Value& argument) -> Value {
        // The dialog has no children, so the size becomes the 0 in the expected array.
        return rt::array(static_cast<double>(layout.aChild.size()), argument);
    });
    EXPECT_EQ(dialog->bEvent(*dialog, "command", "x"), rt::array(0, "x"));

    // A generic lambda is handed the object as an RObject.
    dialog->on_event([](auto& object, const auto& event) {
        // Checked while compiling: the parameter type is RObject, while class_name still reports
        // the object's own class, RDialog.
        static_assert(std::is_same_v<std::remove_cvref_t<decltype(object)>, rt::RObject>);
        return event + " " + std::string(object.class_name());
    });
    EXPECT_EQ(dialog->bEvent(*dialog, "lclick", nil), Value("lclick RDialog"));
}

TEST_F(Callbacks, ACallbackForAnotherClassIsRefusedWhenSet)
{
    auto dialog = make<rt::RDialog>();
    const rt::RuntimeError error = raised_by([&] {
        dialog->on_event([](rt::RFrameWindow&, const std::string&) { return true; });
    });
    EXPECT_EQ(error.GenCode, rt::gen::NOMETHOD);
    EXPECT_EQ(error.Operation, "RFrameWindow");
    EXPECT_EQ(error.Description, "the object is of class RDialog, not RFrameWindow");
    EXPECT_FALSE(dialog->bEvent) << "the callback is not set";
}

TEST_F(Callbacks, ACallbackCopiedToAnObjectOfAnotherClassRaisesWhenCalled)
{
    auto frame = make<rt::RFrameWindow>();
    auto button = make<rt::RButton>();
    frame->on_event([](rt::RFrameWindow&, const std::string&) { return true; });
    // A plain copy bypasses the check in on_event, so the mismatch is found in the call instead.
    button->bEvent = frame->bEvent;
    const rt::RuntimeError error = raised_by([&] { button->bEvent(*button, "lclick", nil); });
    EXPECT_EQ(error.GenCode, rt::gen::NOMETHOD);
    EXPECT_EQ(error.Description, "the object is of class RButton, not RFrameWindow");
}

TEST_F(Callbacks, AsAndCheckedRaiseInsteadOfGivingABadReference)
{
    auto frame = make<rt::RFrameWindow>();
    rt::RObject& object = *frame;
    EXPECT_EQ(&object.as<rt::RFrameWindow>(), frame.get());
    EXPECT_EQ(&object.as<rt::RLayout>(), frame.get());
    EXPECT_EQ(raised_by([&] { object.as<rt::REdit>(); }).GenCode, rt::gen::NOMETHOD);

    // Asked again and in turns, each class still gets its own answer.
    auto dialog = make<rt::RDialog>();
    rt::RObject& other = *dialog;
    // The second round repeats the questions after both objects have been asked, so an answer kept
    // from one class and used for the other would show: RFrameWindow fits the frame but must raise
    // for the dialog.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(&object.as<rt::RLayout>(), frame.get());
        EXPECT_EQ(&other.as<rt::RLayout>(), dialog.get());
        EXPECT_EQ(&object.as<rt::RFrameWindow>(), frame.get());
        EXPECT_EQ(raised_by([&] { other.as<rt::RFrameWindow>(); }).GenCode, rt::gen::NOMETHOD);
    }

    // The frame was never created and has no client, so the pointer is empty; the name passed in
    // comes back as Operation.
    const rt::RuntimeError error = raised_by([&] { rt::checked(frame->oMDIClient, "Dialog"); });
    EXPECT_EQ(error.GenCode, rt::gen::NOMETHOD);
    EXPECT_EQ(error.Operation, "Dialog");
}

// What the running callback captured; read outside the closure, which may be gone.
std::weak_ptr<int> g_captured_by_running_callback;

TEST_F(Callbacks, ACallbackThatIsReplacedWhileItRunsStaysWholeUntilItReturns)
{
    ScriptedTerminal terminal;
    terminal.connect_server();
    auto captured = std::make_shared<int>(7);
    g_captured_by_running_callback = captured;
    auto object = test::registered_object(
        [captured](rt::RObject& self, const std::string& event, const Value&) -> Value {
            if (event == "close") {  // nested, during the awaited box below
                // This assignment overwrites the very function whose outer call is still waiting
                // in its box.
                self.bEvent = [](rt::RObject&, const std::string&, const Value&) { return Value(); };
                return true;
            }
            rt::RTSSENDCOMMAND("MessageBox", self.self(), "text", "caption", 64);
            return g_captured_by_running_callback.expired() ? "closure gone" : "closure alive";
        });
    // With the test's own pointer gone, only the closure keeps the value alive, so the weak
    // pointer expires when the closure is destroyed.
    captured.reset();
    terminal.run([](ScriptedTerminal& t) {
        t.receive_until("#RtcMain");
        t.event("lclick", 1);
        EXPECT_EQ(t.receive().name(), "MessageBox");
        // Sent before the box is answered, so the close callback runs nested inside the click's.
        t.event("close", 1);
        EXPECT_EQ(t.receive().message, rt::array("return", true));
        t.reply(6);
        EXPECT_EQ(t.receive().message, rt::array("return", "closure alive"));
        t.reply(nil);
    });
    rt::RMAIN();
    terminal.finish();
    EXPECT_TRUE(g_captured_by_running_callback.expired()) << "the replaced closure is released";
}

}  // namespace
