// The Qt terminal against a server that sends what no sound application sends: cycles of
// "Add", a second "Execute" of a running dialog, owners destroyed under a message box or
// a run, menus set again and again, floods of refused frames. Most cases drive the display
// interface directly with objects made by hand, so that they hold whatever the protocol
// library lets through; the rest run a scripted server over loopback.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "automation.h"
#include "rtserver/client/server_under_test.h"
#include "rtserver/client/terminal_object.h"
#include "rtserver/client/terminal_protocol.h"
#include "rtserver/client/wait_stack.h"
#include "problem_log.h"
#include "qt_display.h"
#include "runtime/diagnostics.h"
#include "server_windows.h"
#include "terminal_connection.h"
#include "transport/connection.h"
#include "rtserver/transport/frame.h"
#include "windows_message_box.h"

namespace {

using namespace terminal;
using namespace terminal::automation;
using rt::array;
using rt::client::AddedChild;
using rt::client::ObjectKind;
using rt::client::TerminalObject;
using rt::client::TerminalObjectRef;

constexpr int kConnectRetryMs = 30000;
constexpr auto kHangLimit = std::chrono::seconds(20);

// Ends the test program when a step does not return in time: a walk of the object tree
// that loops would otherwise hold the test until the test runner's own limit.
class Watchdog {
public:
    explicit Watchdog(const char* what) : m_thread([this, what] {
        std::unique_lock lock(m_mutex);
        if (!m_done_cv.wait_for(lock, kHangLimit, [this] { return m_done; })) {
            std::fprintf(stderr, "hung: %s\n", what);
            std::abort();
        }
    }) {}
    ~Watchdog()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_done_cv.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done_cv;
    bool m_done = false;
    std::thread m_thread;
};

void process_deletions()
{
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// The display driven as the protocol drives it, with objects made here; the protocol is
// attached only to receive events, and the answers to awaited commands go through a wait
// stack of the test's own.
struct Model {
    Model()
        : protocol(display, [this](std::string_view bytes) { written += bytes.size(); }),
          waits(std::make_shared<rt::client::WaitStack>(
              [this](const rt::Array& message) { answers.push_back(rt::Value(message)); }))
    {
        display.attach(&protocol);
    }

    ~Model()
    {
        // The objects' links (a container and its children, a dialog and its owner) can
        // be cycles here.
        for (const TerminalObjectRef& object : objects)
            object->release_references();
    }

    rt::client::Display& port() { return display; }

    TerminalObjectRef make(double tid, ObjectKind kind, std::vector<rt::Value> arguments = {})
    {
        auto object = std::make_shared<TerminalObject>(tid, kind, std::move(arguments));
        objects.push_back(object);
        port().created(object);
        return object;
    }
    TerminalObjectRef frame(double tid) { return make(tid, ObjectKind::FrameWindow, {rt::Value("Frame")}); }
    TerminalObjectRef made_on(double tid, ObjectKind kind, const TerminalObjectRef& creator)
    {
        return make(tid, kind, {rt::Value(creator), rt::Value("Window")});
    }

    // "Add" as the model records it, then as the display carries it out.
    void add(const TerminalObjectRef& container, const TerminalObjectRef& child)
    {
        const AddedChild added{child, {}, {}, {}};
        container->add_child(added);
        port().added(container, added);
    }

    // "Destroy": the object, and what was added into it or made on it, are gone.
    void destroy(const TerminalObjectRef& object)
    {
        std::vector<TerminalObjectRef> work{object};
        while (!work.empty()) {
            TerminalObjectRef next = work.back();
            work.pop_back();
            if (next->gone())
                continue;
            next->set_gone();
            for (const AddedChild& c : next->children())
                work.push_back(c.child);
            for (const TerminalObjectRef& other : objects) {
                if (other->creator() == next)
                    work.push_back(other);
            }
        }
        port().destroyed(object);
    }

    QWidget* widget(const TerminalObjectRef& object) const { return display.widget_of(object->tid()); }

    QtDisplay display;
    std::size_t written = 0;
    rt::client::TerminalProtocol protocol;
    std::vector<rt::Value> answers;  // ["return", value] as the wait stack sent them
    std::shared_ptr<rt::client::WaitStack> waits;
    std::vector<TerminalObjectRef> objects;
};

rt::Value answer(const rt::Value& value)
{
    return array("return", value);
}

struct CycleCase {
    const char* name;
    // Builds the objects and returns the container and child of an "Add" that would put a
    // widget inside itself.
    std::function<std::pair<TerminalObjectRef, TerminalObjectRef>(Model&)> build;
};

TEST(AddCycles, AnAddThatWouldPutAWidgetInsideItselfIsSkippedAndTheWindowsStillDraw)
{
    const CycleCase cases[] = {
        {"a layout into itself",
         [](Model& m) {
             auto f = m.frame(1), a = m.make(2, ObjectKind::VLayout);
             m.add(f, a);
             return std::pair{a, a};
         }},
        {"two layouts into each other",
         [](Model& m) {
             auto f = m.frame(1), a = m.make(2, ObjectKind::VLayout), b = m.make(3, ObjectKind::HLayout);
             m.add(f, a);
             m.add(a, b);
             return std::pair{b, a};
         }},
        {"the MDI client into a layout inside one of its children",
         [](Model& m) {
             auto f = m.frame(1);
             auto client = m.make(2, ObjectKind::MDIClientWindow, {rt::Value(f)});
             m.add(f, client);
             auto child = m.made_on(3, ObjectKind::MDIChildWindow, client);
             auto row = m.make(4, ObjectKind::HLayout);
             m.add(child, row);
             return std::pair{row, client};
         }},
        {"the MDI client into a dialog made on it before it was placed",
         [](Model& m) {
             auto f = m.frame(1);
             auto client = m.make(2, ObjectKind::MDIClientWindow, {rt::Value(f)});
             auto dialog = m.made_on(3, ObjectKind::Dialog, client);
             auto column = m.make(4, ObjectKind::VLayout);
             m.add(dialog, column);
             return std::pair{column, client};
         }},
    };
    for (const CycleCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Model m;
            const auto [container, child] = c.build(m);
            QWidget* child_widget = m.widget(child);
            QWidget* parent_before = child_widget->parentWidget();
            const auto problems_before = m.display.problems().size();

            m.add(container, child);

            ASSERT_EQ(m.display.problems().size(), problems_before + 1);
            const QString last = m.display.problems().back();
            EXPECT_TRUE(last.contains("into itself")) << last.toStdString();
            EXPECT_EQ(child_widget->parentWidget(), parent_before);
            for (const TerminalObjectRef& object : m.objects) {
                if (QWidget* w = m.widget(object))
                    w->window()->show();
            }
            for (const TerminalObjectRef& object : m.objects) {
                if (QWidget* w = m.widget(object))
                    w->window()->grab();  // paints every widget in it
            }
            QApplication::processEvents();
        }
        process_deletions();
    }
}

TEST(AddCycles, ClicksEndWhenTheModelsContainersFormACycle)
{
    Model m;
    // The model can hold a cycle that Qt never sees: an "Add" into the MDI client (which
    // has no room for children, so nothing moves on the screen), then the other way.
    auto f = m.frame(1);
    f->register_event("lclick");
    auto client = m.make(2, ObjectKind::MDIClientWindow, {rt::Value(f)});
    m.add(f, client);
    auto column = m.make(3, ObjectKind::VLayout);
    m.add(client, column);
    m.add(column, client);
    auto button = m.make(4, ObjectKind::Button, {rt::Value("Idle")});
    m.add(column, button);
    ASSERT_EQ(client->container(), column);
    ASSERT_EQ(column->container(), client);

    auto* area = qobject_cast<QMdiArea*>(m.widget(client));
    ASSERT_TRUE(area);
    {
        const Watchdog watchdog("a click on the MDI background");
        click(area->viewport());
    }
    {
        const Watchdog watchdog("a button that no one listens to");
        static_cast<QPushButton*>(m.widget(button))->click();
    }
    // No click reached a window that listens: the chains are cycles without one.
    EXPECT_EQ(m.protocol.waits().queued_events(), 0u);
}

TEST(ExecuteAgain, TheSecondExecuteIsAnsweredNilAndTheFirstRunKeepsTheUsersAnswer)
{
    Model m;
    auto f = m.frame(1);
    auto dialog = m.made_on(2, ObjectKind::Dialog, f);
    auto ok = m.make(3, ObjectKind::Button, {rt::Value("OK")});
    m.add(dialog, ok);
    m.port().shown(dialog, true);

    m.port().execute(dialog, m.waits->open_command("Execute"));
    m.port().execute(dialog, m.waits->open_command("Execute"));
    // The inner wait is answered at once; the outer one is the run on the screen.
    ASSERT_EQ(m.answers, std::vector<rt::Value>{answer(rt::Value())});
    EXPECT_EQ(m.waits->levels(), std::vector<std::string>{"command:Execute"});
    EXPECT_TRUE(m.display.problems().back().contains("already runs"));
    EXPECT_TRUE(m.display.running(m.widget(dialog)));

    static_cast<QPushButton*>(m.widget(ok))->click();
    EXPECT_EQ(m.answers, (std::vector<rt::Value>{answer(rt::Value()), answer(rt::Value("OK"))}));
    EXPECT_TRUE(m.waits->levels().empty());
}

TEST(GoneUnderAWait, AMessageBoxWhoseOwnerIsDestroyedAnswersWhatEscAnswersElseNil)
{
    Model m;
    struct Case {
        int style;
        rt::Value answer;
    };
    const Case cases[] = {
        {0x40, rt::Value(1)},   // OK alone: Esc is OK
        {0x03, rt::Value(2)},   // Yes No Cancel: Esc is Cancel
        {0x24, rt::Value()},    // Yes No: Esc m.answers nothing
    };
    double tid = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        m.answers.clear();
        auto f = m.frame(tid++);
        auto dialog = m.made_on(tid++, ObjectKind::Dialog, f);
        m.port().shown(dialog, true);
        rt::client::MessageBoxRequest box{dialog, "Sure?", "Box", static_cast<double>(c.style),
                                          rt::client::decode_message_box_style(c.style)};
        m.port().message_box(box, m.waits->open_command("MessageBox"));
        ASSERT_TRUE(find_message_box("Sure?"));

        m.destroy(dialog);
        process_deletions();
        EXPECT_FALSE(find_message_box("Sure?"));
        EXPECT_EQ(m.answers, std::vector<rt::Value>{answer(c.answer)});
        EXPECT_TRUE(m.waits->levels().empty());
    }
}

TEST(GoneUnderAWait, ARunIsAnsweredNilWhenItsDialogGoesWithoutADestroy)
{
    Model m;
    // Qt deletes the dialog with the window it was made in; the model has not been told.
    auto f = m.frame(1);
    auto dialog = m.made_on(2, ObjectKind::Dialog, f);
    m.port().shown(dialog, true);
    m.port().execute(dialog, m.waits->open_command("Execute"));
    ASSERT_TRUE(m.answers.empty());

    delete m.widget(f);
    EXPECT_EQ(m.answers, std::vector<rt::Value>{answer(rt::Value())});
    EXPECT_TRUE(m.waits->levels().empty());
}

TEST(Menus, ANewMenuDeletesTheMenusOfTheOldOne)
{
    Model m;
    auto f = m.frame(1);
    auto* window = static_cast<FrameWindow*>(m.widget(f));
    const auto menu_of = [](const char* caption) {
        return rt::Value(array(array(caption, array(array("Item", "item"), array("Other", "other")))));
    };
    f->set_menu(menu_of("First"));
    m.port().menu_set(f);
    ASSERT_EQ(window->menuBar()->actions().size(), 1);
    QPointer<QMenu> first = QMenu::menuInAction(window->menuBar()->actions().front());
    ASSERT_TRUE(first);

    f->set_menu(menu_of("Second"));
    m.port().menu_set(f);
    process_deletions();
    EXPECT_TRUE(first.isNull());
    const QList<QMenu*> menus = window->menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus.front()->title(), "Second");
    ASSERT_EQ(window->menuBar()->actions().size(), 1);
    EXPECT_EQ(window->menuBar()->actions().front()->text(), "Second");
}

TEST(Destroys, WhatWentWithADestroyedObjectIsForgottenAndItsWidgetsDeleted)
{
    Model m;
    auto f = m.frame(1);
    auto client = m.make(2, ObjectKind::MDIClientWindow, {rt::Value(f)});
    m.add(f, client);
    auto child = m.made_on(3, ObjectKind::MDIChildWindow, client);
    auto column = m.make(4, ObjectKind::VLayout);
    m.add(child, column);
    auto label = m.make(5, ObjectKind::Label, {rt::Value("In the child")});
    m.add(column, label);
    auto dialog = m.made_on(6, ObjectKind::Dialog, label);  // made on a control inside the child
    auto other = m.made_on(7, ObjectKind::MDIChildWindow, client);
    // Moved out of the child before it goes.
    auto moved = m.make(8, ObjectKind::Button, {rt::Value("Moved")});
    m.add(column, moved);
    auto other_column = m.make(9, ObjectKind::VLayout);
    m.add(other, other_column);
    m.add(other_column, moved);
    // Added where the screen has no room for it: it goes with the client all the same.
    auto stray = m.make(10, ObjectKind::HLayout);
    m.add(client, stray);
    QPointer<QWidget> dialog_widget = m.widget(dialog);

    m.destroy(child);
    process_deletions();
    for (const auto& gone : {child, column, label, dialog})
        EXPECT_EQ(m.widget(gone), nullptr) << gone->tid();
    EXPECT_TRUE(dialog_widget.isNull());
    for (const auto& kept : {f, client, other, other_column, moved, stray})
        EXPECT_NE(m.widget(kept), nullptr) << kept->tid();

    m.destroy(client);
    process_deletions();
    for (const auto& gone : {client, other, other_column, moved, stray})
        EXPECT_EQ(m.widget(gone), nullptr) << gone->tid();
    EXPECT_NE(m.widget(f), nullptr);
}

TEST(ProblemLogRate, ProblemsOfAKindBeyondTheRateAreCountedAndSummedUpInTheNextSecond)
{
    using Clock = ProblemLog::Clock;
    ProblemLog log;
    const Clock::time_point t0{};
    std::vector<std::string> shown;
    for (int i = 0; i < 1000; ++i) {
        for (std::string& line : log.add("Blink skipped: unknown command " + std::to_string(i), t0))
            shown.push_back(line);
    }
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[4], "Blink skipped: unknown command 4");
    // Another kind has a rate of its own.
    EXPECT_EQ(log.add("bad frame skipped: too long", t0).size(), 1u);
    EXPECT_TRUE(log.holding_back());

    const std::vector<std::string> next = log.add("Blink skipped: unknown command", t0 + std::chrono::seconds(3));
    EXPECT_EQ(next, (std::vector<std::string>{"995 more problems like \"Blink skipped\" in 3 s",
                                              "Blink skipped: unknown command"}));
    EXPECT_FALSE(log.holding_back());
    EXPECT_TRUE(log.flush(t0 + std::chrono::seconds(4)).empty());
}

TEST(ProblemLogRate, KeptLinesAreBoundedAndManyKindsShareOneCount)
{
    using Clock = ProblemLog::Clock;
    ProblemLog log;
    const Clock::time_point t0{};
    // Each name its own kind: past the table's bound they share one count.
    for (int i = 0; i < 2000; ++i) {
        std::string name;
        for (int n = i; n > 0 || name.empty(); n /= 26)
            name += static_cast<char>('a' + n % 26);
        log.add(name + " skipped: unknown command", t0);
    }
    EXPECT_LE(log.kept().size(), kMaxProblemsKept);
    // One each of 256 kinds, then the shared kind's first five.
    constexpr int kShown = 256 + 5;
    EXPECT_EQ(log.left_out() + static_cast<long long>(log.kept().size()), kShown);
    const std::vector<std::string> summary = log.flush(t0);
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0], std::to_string(2000 - kShown) + " more problems like \"(other problems)\" in 1 s");
    EXPECT_EQ(log.kept().back(), summary[0]);
}

// A server of scripted frames on a thread of this process. The script writes frames and
// reads the terminal's messages, which are also kept for the test to look at.
class ScriptedServer {
public:
    using Script = std::function<void(ScriptedServer&)>;

    explicit ScriptedServer(Script script)
        : m_server(rt::client::ServerUnderTest::run_in_process([this, script](int port) {
              if (!m_connection.accept(rt::Value(port)))
                  return 1;
              script(*this);
              return 0;
          }))
    {
    }

    int port() const { return m_server->port(); }
    int wait_for_exit() { return m_server->wait_for_exit(); }

    void send(std::uint32_t flags, const rt::Value& message)
    {
        m_connection.send_frame(rt::frame::encode(flags, message));
    }
    // The terminal's next message; false when the connection ended.
    bool receive()
    {
        auto result = m_connection.receive_frame();
        auto* frame = std::get_if<rt::frame::FrameReader::Frame>(&result);
        if (!frame)
            return false;
        const std::lock_guard lock(m_mutex);
        m_received.push_back(frame->message);
        return true;
    }
    std::vector<rt::Value> received() const
    {
        const std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    rt::Connection m_connection;
    mutable std::mutex m_mutex;
    std::vector<rt::Value> m_received;
    std::unique_ptr<rt::client::ServerUnderTest> m_server;  // last: its thread uses the above
};

constexpr std::uint32_t kAwait = 1;
constexpr std::uint32_t kObject2 = 1u << 2;
constexpr std::uint32_t kObject3 = 1u << 3;

TEST(HostileServer, EveryAwaitedCommandIsAnsweredOnceWhenRunsRepeatAndOwnersGo)
{
    // The main loop, a dialog run twice, and a box on a dialog that the server destroys
    // under it; then the user ends the run and closes the frame.
    ScriptedServer server([](ScriptedServer& s) {
        s.send(0, array("$RtcFrameWindow", 1, "Hostile"));
        s.send(kObject2, array("Show", 1, true));
        s.send(kObject3, array("$RtcDialog", 2, 1, "Run"));
        s.send(kObject3, array("$RtcDialog", 3, 1, "Owner"));
        s.send(kObject2, array("Show", 3, true));
        s.send(kAwait, array("#RtcMain"));
        s.send(kAwait | kObject2, array("Execute", 2));
        s.send(kAwait | kObject2, array("Execute", 2));
        s.send(kAwait | kObject2, array("MessageBox", 3, "Owner goes", "Box", 0x40));
        s.send(kObject2, array("Destroy", 3));
        while (s.receive()) {
        }
    });
    QtDisplay display;
    TerminalConnection connection(display, false);
    connection.open("127.0.0.1", static_cast<quint16>(server.port()), kConnectRetryMs);

    // The second "Execute" is answered at once, then the box with its Esc answer (OK).
    const auto expected_first = std::vector<rt::Value>{answer(rt::Value()), answer(rt::Value(1))};
    ASSERT_TRUE(wait_until([&] { return server.received().size() >= 2; }));
    EXPECT_EQ(server.received(), expected_first);
    QWidget* run = find_window("Run");
    ASSERT_TRUE(run);
    ASSERT_TRUE(display.running(run));
    request_close(run);  // ends the first run with nil
    request_close(display.frame_window());
    ASSERT_TRUE(wait_until([&] { return server.received().size() >= 4; }));
    EXPECT_EQ(server.received(), (std::vector<rt::Value>{answer(rt::Value()), answer(rt::Value(1)),
                                                         answer(rt::Value()), answer(rt::Value())}));
    EXPECT_TRUE(wait_until([&] { return connection.protocol().waits().levels().empty(); }));
}

TEST(HostileServer, AFloodOfRefusedFramesLeavesABoundedLogThatSaysHowManyWereLeftOut)
{
    constexpr int kRefused = 20000;
    ScriptedServer server([](ScriptedServer& s) {
        s.send(0, array("$RtcFrameWindow", 1, "Flood"));
        s.send(kObject2, array("Show", 1, true));
        for (int i = 0; i < kRefused; ++i)
            s.send(kObject2, array("Blink", 1, i));
        s.send(0, array("$RtcFrameWindow", 2, "Second"));
        s.send(kAwait, array("#RtcMain"));
        while (s.receive()) {
        }
    });
    QtDisplay display;
    TerminalConnection connection(display, false);
    const auto started = std::chrono::steady_clock::now();
    connection.open("127.0.0.1", static_cast<quint16>(server.port()), kConnectRetryMs);
    // Every refused frame is either listed or counted in a summary, which comes once the
    // second of its kind is over.
    const auto accounted = [&] {
        long long sum = 0;
        for (const QString& line : display.problems()) {
            if (line.startsWith("\"Blink\" skipped"))
                ++sum;
            else if (line.contains(" more problems in "))
                sum += line.section(' ', 0, 0).toLongLong();
        }
        return sum;
    };
    ASSERT_TRUE(wait_until([&] { return accounted() == kRefused; })) << accounted();
    // A few lines for each second the flood took (a slow machine takes more seconds), not
    // one for each frame.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count();
    const auto per_second = static_cast<long long>(rt::kNotesShownPerSecond) + 1;
    EXPECT_LE(static_cast<long long>(display.problems().size()), (seconds + 2) * 2 * per_second);
    auto* pane = static_cast<FrameWindow*>(display.widget_of(1))->log_pane();
    EXPECT_EQ(pane->toPlainText(), display.problems().join("\n"));
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
