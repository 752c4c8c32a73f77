// The Qt terminal's windows as an application builds them, measured on the screen: a window
// already shown grows to fit what is added to it later, an edit is as wide as its number of
// characters, a new MDI child opens inside the MDI area; and the demo's tour, asked of
// another application, says that it needs the demo. Each application is a few lines of the
// server library's objects, run in this process.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "automation.h"
#include "demo_tour.h"
#include "mdi_placement.h"
#include "qt_display.h"
#include "rtserver/client/server_under_test.h"
#include "rtserver/rtserver.h"
#include "rtserver/session/server_program.h"
#include "server_windows.h"
#include "terminal_connection.h"

namespace {

using namespace terminal;
using namespace terminal::automation;
using rt::make;
using rt::client::ServerUnderTest;

// Runs small server programs in this process, connects a Qt terminal to them and measures the
// widgets that come out. A setup function builds the windows and returns; from then on its command
// handler does the work, set off by menu choices the tests make in the terminal. The
// ApplicationWindows fixture owns server, display and connection and takes them down in the
// reverse of the order they were made. Windows and layouts settle some time after a request, so
// the tests poll with wait_until before they judge a size. Placement of MDI children is also
// checked as plain arithmetic, and the command line by running the terminal binary as a process.
constexpr int kConnectRetryMs = 30000;
constexpr int kRowsAdded = 6;
constexpr int kButtonsPerRow = 3;
constexpr int kMdiChildren = 14;
constexpr int kTerminalExitMs = 60000;

using Command = std::function<void(rt::RFrameWindow& frame, const std::string& command)>;

// The frame of each application here: its menu's commands go to `on_command`, and closing
// it ends the program.
std::shared_ptr<rt::RFrameWindow> frame_with_commands(const std::string& title, rt::Value menu,
                                                      Command on_command)
{
    auto frame = make<rt::RFrameWindow>()->Create(title);
    // The handler gets the frame as `self`, so a command needs no pointer of its own to it. Other
    // events, and commands whose value is not a string, are dropped.
    frame->on_event([on_command](rt::RFrameWindow& self, const std::string& event, const rt::Value& command) {
        if (event == rt::kCommandEvent && command.is_string())
            on_command(self, command.string());
    });
    frame->RegisterEvent(rt::kCommandEvent);
    frame->SetMenu(std::move(menu));
    // The setups open their MDI children through this client, and the fixture's area() looks for
    // the widget that stands for it.
    frame->Add(frame->CreateMDIClient(), true);
    return frame;
}

void add_button_rows(rt::RLayout& column)
{
    for (int row = 0; row < kRowsAdded; ++row) {
        auto line = make<rt::RHLayout>()->Create();
        // The row goes into the column while it is still empty, so on a shown window its buttons
        // too arrive one by one in a layout that is already in place.
        column.Add(line);
        for (int b = 0; b < kButtonsPerRow; ++b)
            line->Add(make<rt::RButton>()->Create("Row " + std::to_string(row) + " button " + std::to_string(b)));
    }
}

// A dialog and an MDI child, each shown with one label; "More rows" adds rows of buttons
// to both once they are on the screen.
void growing_windows()
{
    auto dialog_column = make<rt::RVLayout>()->Create();
    auto child_column = make<rt::RVLayout>()->Create();
    // The handler outlives this function, so it holds the two columns by shared pointer;
    // references to the locals would dangle by the time "more" is chosen.
    auto frame = frame_with_commands("Growing", rt::menu_bar({{"Test", {{"More rows", "more"}}}}),
                                     [dialog_column, child_column](rt::RFrameWindow&, const std::string& command) {
                                         if (command != "more")
                                             return;
                                         add_button_rows(*dialog_column);
                                         add_button_rows(*child_column);
                                     });
    frame->Show(true);
    auto dialog = frame->Dialog("Growing dialog");
    dialog->Add(dialog_column);
    dialog_column->Add(make<rt::RLabel>()->Create("Rows come later"));
    dialog->Show(true);
    // Dialog() asked of the frame makes a dialog window, asked of its MDI client an MDI child. The
    // tests need both, as a top-level widget and a child of an MDI area get their size in
    // different ways.
    auto child = rt::checked(frame->oMDIClient, "Dialog").Dialog("Growing child");
    child->Add(child_column);
    child_column->Add(make<rt::RLabel>()->Create("Rows come later"));
    child->Show(true);
}

struct EditCase {
    const char* name;
    int chars;
};
// Setup and test both read this table: the name is the edit's name on the server and the object
// name the test looks for in Qt, so the two have to stay equal.
constexpr EditCase kFormEdits[] = {{"city", 30}, {"street", 40}, {"remarks", 60}, {"code", 8}};

// A form whose edits have widths of their own, in a dialog and in an MDI child.
void form_of_widths()
{
    auto frame = frame_with_commands("Widths", rt::menu_bar({{"Test", {{"Nothing", "nothing"}}}}),
                                     [](rt::RFrameWindow&, const std::string&) {});
    frame->Show(true);
    // Takes a layout, which the dialog and the MDI child both are, so the two windows get the same
    // form and any difference in width comes from the window.
    const auto fill = [](rt::RLayout& window) {
        auto form = make<rt::REditLayout>()->Create();
        window.Add(form);
        for (const EditCase& edit : kFormEdits)
            form->Add(make<rt::REdit>()->Create(edit.name, "", edit.chars), edit.name);
    };
    auto dialog = frame->Dialog("Form dialog");
    fill(*dialog);
    dialog->Show(true);
    auto child = rt::checked(frame->oMDIClient, "Dialog").Dialog("Form child");
    fill(*child);
    child->Show(true);
}

// "New child" opens one more MDI child, each as big as a small form.
void many_children()
{
    // Shared because the handler goes on counting after this function has returned, and copies of
    // the handler must count together.
    auto count = std::make_shared<int>(0);
    auto frame = frame_with_commands(
        "Children", rt::menu_bar({{"Test", {{"New child", "child"}}}}),
        [count](rt::RFrameWindow& frame, const std::string& command) {
            if (command != "child")
                return;
            // The count is raised before use, so the first child is "Child 1", as the test's loop
            // from 1 expects.
            auto child = rt::checked(frame.oMDIClient, "Dialog").Dialog("Child " + std::to_string(++*count));
            auto form = make<rt::REditLayout>()->Create();
            child->Add(form);
            for (const char* name : {"first", "second", "third", "fourth"})
                form->Add(make<rt::REdit>()->Create(name, "", 40), name);
            child->Show(true);
        });
    frame->Show(true);
}

// One application with one terminal per test. A test calls start() first; TearDown() closes the
// frame as a user would and checks that the server then ends with 0.
class ApplicationWindows : public ::testing::Test {
protected:
    // An ASSERT here leaves this function but not the test that called it, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    void start(rt::FrameSetup setup)
    {
        // `setup` is captured by value, since the server goes on running after this function and
        // its parameter are gone.
        server = ServerUnderTest::run_in_process(
            [setup](int port) { return rt::run_server_in_process(port, setup); });
        display = std::make_unique<QtDisplay>();
        connection = std::make_unique<TerminalConnection>(*display, false);
        connection->open("127.0.0.1", static_cast<quint16>(server->port()), kConnectRetryMs);
        // The assignment inside the condition keeps `frame` up to date at each poll. Being visible
        // is part of the wait because sizes mean little before the window is shown.
        ASSERT_TRUE(wait_until([&] { return (frame = display->frame_window()) && frame->isVisible(); },
                               kConnectRetryMs));
    }

    void TearDown() override
    {
        // The addresses are compared before the frame is touched: if the display has another frame
        // or none by now, `frame` may point to a deleted widget. A null `frame` also covers a
        // start() that failed before the display existed.
        if (frame && display->frame_window() == frame) {
            request_close(frame);
            EXPECT_TRUE(wait_until([&] { return connection->over(); }));
            EXPECT_EQ(server->wait_for_exit(), 0);
        }
        // The connection was built on a reference to the display, so it has to go first.
        connection.reset();
        display.reset();
        server.reset();
        // Lets events posted during the teardown run now rather than in the middle of the next
        // test.
        QApplication::processEvents();
    }

    QMdiArea* area() const { return frame->findChild<QMdiArea*>(); }

    std::unique_ptr<ServerUnderTest> server;
    std::unique_ptr<QtDisplay> display;
    std::unique_ptr<TerminalConnection> connection;
    // Not owned here: it is the display's window, and the pointer can go stale when the session
    // ends.
    FrameWindow* frame = nullptr;
};

// Every button as tall as it needs to show its caption, and none cut off by its window.
bool buttons_fit(QWidget* window)
{
    const QList<QPushButton*> buttons = window->findChildren<QPushButton*>();
    // The full number, 6 rows of 3 or 18 buttons, is required first; otherwise a window that has
    // received just some of its rows would pass.
    if (buttons.size() != kRowsAdded * kButtonsPerRow)
        return false;
    for (QPushButton* b : buttons) {
        // A button's own position is relative to its parent widget, so its corner is mapped to the
        // window's coordinates before the two rectangles are compared.
        const QRect in_window(b->mapTo(window, QPoint(0, 0)), b->size());
        if (b->height() < b->sizeHint().height() || !window->rect().contains(in_window))
            return false;
    }
    return true;
}

// The window's and its buttons' heights against what they ask for ("h": hidden).
std::string heights(QWidget* window)
{
    // Gives for example "Growing child: window 120 px of 300; buttons 12/24 24/24h": the window
    // lacks 180 px, the first button has half its height, the second is tall enough but hidden.
    std::string text = window->windowTitle().toStdString() + ": window " + std::to_string(window->height()) +
                       " px of " + std::to_string(window->sizeHint().height()) + "; buttons";
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        text += " " + std::to_string(b->height()) + "/" + std::to_string(b->sizeHint().height()) +
                (b->isVisible() ? "" : "h");
    }
    return text;
}

TEST_F(ApplicationWindows, AWindowAlreadyShownGrowsToFitRowsAddedLater)
{
    ASSERT_NO_FATAL_FAILURE(start(growing_windows));
    QWidget* dialog = nullptr;
    QWidget* child = nullptr;
    ASSERT_TRUE(wait_until([&] {
        return (dialog = find_window("Growing dialog")) && (child = find_window("Growing child"));
    }));
    // Both windows have been found by now, so the rows are added to windows that exist, not to
    // ones still being built.
    ASSERT_TRUE(choose_menu_item(frame, "More rows"));
    for (QWidget* window : {dialog, child}) {
        // The message is built just when the check fails, after the wait has run out, so it shows
        // the heights the window ended with.
        EXPECT_TRUE(wait_until([&] { return buttons_fit(window); })) << heights(window);
    }
}

TEST_F(ApplicationWindows, AnEditIsAsWideAsItsNumberOfCharacters)
{
    ASSERT_NO_FATAL_FAILURE(start(form_of_widths));
    QWidget* dialog = nullptr;
    QWidget* child = nullptr;
    ASSERT_TRUE(wait_until([&] {
        return (dialog = find_window("Form dialog")) && (child = find_window("Form child"));
    }));
    // In the page's unit, the width of "0"; the frame around the text takes a little more.
    const auto chars_of = [](const QLineEdit* edit) {
        // If "0" is 8 px wide, an edit of 250 px counts as 31.25 characters, which passes for
        // "city" with its 30.
        return double(edit->width()) / edit->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    };
    // Allowed both ways: "code" with 8 characters passes from 6 to 10. The widths in the table lie
    // further apart than that, so an edit with another one's width fails.
    constexpr double kFrameInChars = 2.0;
    for (QWidget* window : {dialog, child}) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        const auto edit_of = [&](const EditCase& c) { return window->findChild<QLineEdit*>(c.name); };
        // The result is dropped on purpose: if the widths never settle, the loop below names the
        // edit that is wrong and its pixels.
        wait_until([&] {  // the layouts settle
            return std::all_of(std::begin(kFormEdits), std::end(kFormEdits), [&](const EditCase& c) {
                return edit_of(c) && std::abs(chars_of(edit_of(c)) - c.chars) <= kFrameInChars;
            });
        });
        for (const EditCase& c : kFormEdits) {
            const QLineEdit* edit = edit_of(c);
            ASSERT_TRUE(edit) << c.name;
            EXPECT_NEAR(chars_of(edit), c.chars, kFrameInChars) << c.name << ": " << edit->width() << " px";
        }
    }
}

TEST_F(ApplicationWindows, ANewMdiChildOpensInsideTheMdiArea)
{
    ASSERT_NO_FATAL_FAILURE(start(many_children));
    std::vector<QRect> opened;
    for (int n = 1; n <= kMdiChildren; ++n) {
        ASSERT_TRUE(choose_menu_item(frame, "New child"));
        QWidget* child = nullptr;
        const QString title = "Child " + QString::number(n);
        // The title is compared in full as well, so that the rectangle recorded is that of this
        // very child.
        ASSERT_TRUE(wait_until([&] { return (child = find_window(title)) && child->windowTitle() == title; }));
        // The viewport is the part of the area where children are drawn, and their geometry is in
        // its coordinates.
        const QRect inside = area()->viewport()->rect();
        EXPECT_TRUE(inside.contains(child->geometry()))
            << "child " << n << " at " << child->x() << "," << child->y() << " " << child->width() << "x"
            << child->height() << " in an area of " << inside.width() << "x" << inside.height();
        opened.push_back(child->geometry());
    }
    // There is room for two side by side: the second does not cover the first.
    EXPECT_FALSE(opened[1].intersects(opened[0]));
}

// One call of place_in_area: the new child's size, the rectangles already there and the top left
// corner it should get.
struct PlacementCase {
    const char* what;
    QSize size;
    std::vector<QRect> others;
    QPoint expected;
};

TEST(MdiPlacement, ANewChildGoesWhereItCoversTheLeastInsideTheArea)
{
    const QSize room(800, 600);
    // Two of these traced in the 800 by 600 room: a child 300 wide right of one that ends at 600
    // would reach 900; pushed in to 500 it covers 100 px of it, so the free spot at 0,200 wins.
    // With 500x400 beside a 400x600 child no spot is free; 300 is the furthest right it can start,
    // and there it covers 100x400 instead of 400x400 at the left edge.
    const PlacementCase cases[] = {
        {"an empty area", {300, 200}, {}, {0, 0}},
        {"beside the first", {300, 200}, {{0, 0, 300, 200}}, {300, 0}},
        {"below a row that is full", {300, 200}, {{0, 0, 300, 200}, {300, 0, 300, 200}, {600, 0, 200, 200}},
         {0, 200}},
        {"pushed in from the right edge", {300, 200}, {{0, 0, 600, 200}}, {0, 200}},
        {"no free spot: the least covered", {500, 400}, {{0, 0, 400, 600}}, {300, 0}},
        {"larger than the area", {900, 700}, {{0, 0, 100, 100}}, {0, 0}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QPoint at = place_in_area(c.size, room, c.others);
        EXPECT_EQ(at, c.expected) << at.x() << "," << at.y();
        // A child larger than the room cannot lie inside it, so for that case just the corner is
        // checked.
        if (c.size.width() <= room.width() && c.size.height() <= room.height()) {
            EXPECT_TRUE(QRect(QPoint(0, 0), room).contains(QRect(at, c.size)));
        }
    }
}

TEST_F(ApplicationWindows, TheDemoTourOfAnotherApplicationSaysThatItNeedsTheDemo)
{
    ASSERT_NO_FATAL_FAILURE(start(growing_windows));
    // This application's menu has "More rows" and no "Create MDI Child"; the reason returned must
    // name the item that was looked for.
    const QString failure = run_demo_tour(*display, *connection, QString());
    EXPECT_TRUE(failure.contains("not the demo")) << failure.toStdString();
    EXPECT_TRUE(failure.contains("Create MDI Child")) << failure.toStdString();
}

// What one run of the terminal binary left behind. An exit code of -1 means it gave none of its
// own: it was stopped here or crashed.
struct TerminalRun {
    int exit_code = -1;
    QString errors;
    QString output;
};

// Blocks until the binary ends or kTerminalExitMs has passed, so it suits runs that end by
// themselves.
TerminalRun run_terminal(const QStringList& arguments)
{
    QProcess terminal;
    terminal.setProcessChannelMode(QProcess::SeparateChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set whatever the caller's environment says, so the child process opens no window on a real
    // screen.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    terminal.setProcessEnvironment(environment);
    terminal.start(RT_TERMINAL_BINARY, arguments);
    TerminalRun run;
    if (!terminal.waitForFinished(kTerminalExitMs)) {
        // After the kill a second wait collects the process, so that QProcess is not destroyed
        // while it still runs.
        terminal.kill();
        terminal.waitForFinished();
        run.errors = "the terminal did not end";
        return run;
    }
    run.exit_code = terminal.exitStatus() == QProcess::NormalExit ? terminal.exitCode() : -1;
    run.errors = QString::fromLocal8Bit(terminal.readAllStandardError());
    run.output = QString::fromLocal8Bit(terminal.readAllStandardOutput());
    return run;
}

TEST(TerminalCommandLine, TheUsageSaysThatTheScreenshotTourIsTheDemos)
{
    const TerminalRun run = run_terminal({"--no-such-option"});
    EXPECT_EQ(run.exit_code, 64);
    EXPECT_TRUE(run.errors.contains("--screenshots DIR")) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("demo")) << run.errors.toStdString();
}

TEST(TerminalCommandLine, HelpPrintsTheUsageOnStandardOutputAndExitsZero)
{
    for (const char* asked : {"--help", "-h"}) {
        // The address comes first and no server is started for it, so an exit code of 0 shows that
        // help is answered without a session.
        const TerminalRun run = run_terminal({"127.0.0.1:9", asked});
        EXPECT_EQ(run.exit_code, 0) << asked << ": " << run.errors.toStdString();
        EXPECT_TRUE(run.output.startsWith("usage: rtterminal")) << run.output.toStdString();
        EXPECT_TRUE(run.errors.isEmpty()) << run.errors.toStdString();
    }
}

TEST(TerminalCommandLine, TheScreenshotTourOfAnotherApplicationFailsWithItsReason)
{
    auto server = ServerUnderTest::run_in_process(
        [](int port) { return rt::run_server_in_process(port, growing_windows); });
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    // Here the terminal is a real process while the server runs in this one; they meet at the port
    // the server reports.
    const TerminalRun run = run_terminal(
        {"127.0.0.1:" + QString::number(server->port()), "--screenshots", pictures.path()});
    EXPECT_EQ(run.exit_code, 2) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("tour failed")) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("not the demo")) << run.errors.toStdString();
    // A tour that fails has to leave the directory empty, with no pictures that could pass for a
    // finished one.
    EXPECT_TRUE(QDir(pictures.path()).entryList(QDir::Files).isEmpty());
    // The terminal's end ends the session: the server notices its terminal has gone.
    EXPECT_NO_THROW(static_cast<void>(server->wait_for_exit()));
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is chosen while QApplication is constructed, so the variable has to be set
    // before this line. A value given by the caller is kept.
    QApplication app(argc, argv);
    // The tests close the last window again and again; without this each time could ask the
    // application to quit while later tests still need it.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
