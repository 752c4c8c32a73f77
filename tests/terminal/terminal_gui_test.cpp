// The Qt terminal against the real server binary, headless (Qt's offscreen platform): the
// demo tour with its pictures, every menu command, Windows message box behaviour, and a
// lost connection. The server is the native rtserver, or the command in RT_SERVER_COMMAND
// (for example the Windows build under Wine).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFormLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>

#include <filesystem>
#include <sstream>

#include "automation.h"
#include "transport/connection.h"
#include "rtserver/transport/frame.h"
#include "rtserver/client/server_under_test.h"
#include "demo_tour.h"
#include "qt_display.h"
#include "terminal_connection.h"
#include "server_windows.h"
#include "windows_message_box.h"

namespace {

using namespace terminal;
using namespace terminal::automation;
using rt::client::ServerUnderTest;

constexpr int kConnectRetryMs = 30000;  // a server under Wine may take seconds to listen
constexpr int kExitWaitMs = 30000;

// The override is split at blanks only, with no handling of quotes, so a path that contains a
// space cannot be given. For example "wine rtserver.exe" becomes two arguments. An unset and an
// empty variable both select the binary named at build time.
std::vector<std::string> server_command()
{
    std::vector<std::string> command;
    if (const char* text = std::getenv("RT_SERVER_COMMAND"); text && *text) {
        std::istringstream words(text);
        for (std::string word; words >> word;)
            command.push_back(word);
        return command;
    }
    return {RT_SERVER_BINARY};
}

QString picture_directory()
{
    // The quoted name is looked up in the environment, while the unquoted RT_PICTURE_DIR below is
    // a macro that serves as the fallback when the variable is unset or empty.
    const char* dir = std::getenv("RT_PICTURE_DIR");
    return dir && *dir ? QString(dir) : QString(RT_PICTURE_DIR);
}

// sendEvent delivers at once and does not take ownership, so both events can live on the stack and
// the handlers have run when this returns. The widget must survive the press, because the release
// goes to the same pointer.
void press_key(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

class TerminalGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep test runs at the same time, and tests within one
        // run, out of each other's directories.
        dir = std::filesystem::temp_directory_path() /
                         ("rt-gui-" + std::to_string(::getpid()) + "-" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        server = ServerUnderTest::start_process(server_command(), dir.string());
        display = std::make_unique<QtDisplay>();
        connection = std::make_unique<TerminalConnection>(*display, false);
        // Both handlers are connected before open, so no early signal is missed. An empty reason
        // is stored as "?" because an empty lost string means that the connection still stands.
        QObject::connect(connection.get(), &TerminalConnection::lost,
                         [this](const QString& reason) { lost = reason.isEmpty() ? "?" : reason; });
        QObject::connect(connection.get(), &TerminalConnection::ended, [this] { ended = true; });
        connection->open("127.0.0.1", static_cast<quint16>(server->port()), kConnectRetryMs);
        // The condition also assigns frame, so the tests can use it once this passes. On a timeout
        // the fatal failure makes GoogleTest skip the test body, but TearDown still runs.
        ASSERT_TRUE(wait_until([&] { return (frame = display->frame_window()) && frame->isVisible(); },
                               kConnectRetryMs))
            << "no frame window; lost: " << lost.toStdString();
    }

    void TearDown() override
    {
        // The connection was built on a reference to the display, so it goes first. The server
        // must be gone before its working directory is removed.
        connection.reset();
        display.reset();
        server.reset();
        QApplication::processEvents();
        std::filesystem::remove_all(dir);
    }

    // A failed ASSERT leaves only this helper, not the calling test, which then runs on to its
    // next wait.
    void choose(const QString& caption) { ASSERT_TRUE(choose_menu_item(frame, caption)) << caption.toStdString(); }

    // ASSERT cannot be used in a function that returns a value, so a timeout is recorded as a
    // plain failure and null is returned. Callers must check the pointer before using it.
    WindowsMessageBox* wait_for_box(const QString& text)
    {
        WindowsMessageBox* box = nullptr;
        EXPECT_TRUE(wait_until([&] { return (box = find_message_box(text)); })) << text.toStdString();
        return box;
    }

    QWidget* wait_for_window(const QString& title)
    {
        QWidget* window = nullptr;
        EXPECT_TRUE(wait_until([&] { return (window = find_window(title)); })) << title.toStdString();
        return window;
    }

    int server_exit_code()
    {
        // Waiting for either outcome lets a lost connection fail at once instead of after the full
        // 30 seconds. The process then gets a time limit of its own to exit.
        EXPECT_TRUE(wait_until([&] { return ended || !lost.isEmpty(); }, kExitWaitMs));
        EXPECT_TRUE(ended) << "lost: " << lost.toStdString();
        return server->wait_for_exit(std::chrono::milliseconds(kExitWaitMs));
    }

    std::filesystem::path dir;  // the server's working directory
    std::unique_ptr<ServerUnderTest> server;
    std::unique_ptr<QtDisplay> display;
    std::unique_ptr<TerminalConnection> connection;
    // Not owned; set by the wait in SetUp.
    FrameWindow* frame = nullptr;
    QString lost;
    bool ended = false;
};

TEST_F(TerminalGui, TheDemoTourEndsTheServerWithExitCodeZeroAndLeavesItsPictures)
{
    // This hides the fixture's dir on purpose of scope: the pictures go to the picture directory,
    // which TearDown does not remove.
    const QString dir = picture_directory();
    EXPECT_EQ(run_demo_tour(*display, *connection, dir).toStdString(), "");
    EXPECT_EQ(server_exit_code(), 0);
    for (const char* name : kTourPictures) {
        // A missing or unreadable file gives a null image of width 0, so it fails both checks
        // below.
        const QImage picture(QDir(dir).filePath(name));
        EXPECT_FALSE(picture.isNull()) << name;
        EXPECT_GT(picture.width(), 150) << name;
    }
    EXPECT_TRUE(display->problems().isEmpty()) << display->problems().join("; ").toStdString();
}

// Controls in one row of a layout must not overlap, and each must be at least as wide as
// it needs to show its text.
void expect_readable_row(const QList<QPushButton*>& buttons, bool homogeneous)
{
    for (int i = 0; i < buttons.size(); ++i) {
        const QRect r = buttons[i]->geometry();
        EXPECT_GE(r.width(), buttons[i]->minimumSizeHint().width()) << buttons[i]->text().toStdString();
        if (i > 0) {
            // QRect::right() is left + width - 1, so buttons that just touch still pass: one at 0
            // with width 50 has right 49, and its neighbour may start at 50.
            EXPECT_GT(r.left(), buttons[i - 1]->geometry().right()) << buttons[i]->text().toStdString();
        }
        if (homogeneous) {
            EXPECT_EQ(r.width(), buttons[0]->geometry().width()) << buttons[i]->text().toStdString();
        }
    }
}

TEST_F(TerminalGui, EveryMenuCommandWorksAndTheExitCommandEndsTheServer)
{
    choose("MessageBox");
    WindowsMessageBox* box = wait_for_box("Menu command: msgbox");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), "Message");
    press_key(box, Qt::Key_Escape);  // an OK box answers OK to Esc, as on Windows
    ASSERT_TRUE(wait_until([] { return !find_message_box(); }));

    choose("About");
    box = wait_for_box("This is Remote terminal demo application");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), "Remote terminal");
    box->button(rt::client::kIdOk)->click();

    choose("Create MDI Child");
    ASSERT_TRUE(wait_for_window("MDI child "));
    choose("Create MDI Child");
    // The first child would already satisfy a wait by title, so the second is detected by the
    // number of subwindows.
    ASSERT_TRUE(wait_until([&] { return frame->findChild<QMdiArea*>()->subWindowList().size() == 2; }));

    choose("Test layout");
    QWidget* layout = wait_for_window("Layout test");
    ASSERT_TRUE(layout);
    // A condition that never holds turns the wait into a 100 ms pause in which the layout can
    // settle before its geometry is measured.
    wait_until([] { return false; }, 100);
    const QList<QLabel*> labels = layout->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 4);
    int rows = 0;
    // A row is recognised as a grandchild of the window that holds exactly four buttons. Searching
    // direct children only at both levels keeps a nested row from being counted twice.
    for (QWidget* holder : layout->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        for (QWidget* row : holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            const QList<QPushButton*> buttons = row->findChildren<QPushButton*>();
            if (buttons.size() != 4)
                continue;
            ++rows;
            // The count was raised just before, so rows are numbered from 1: rows 2 and 4 must
            // have equal widths, while 1 and 3 are checked only for overlap and minimum width.
            expect_readable_row(buttons, rows % 2 == 0);
            if (rows == 3) {  // expand=T takes the room the others leave
                EXPECT_GT(buttons[2]->width(), buttons[1]->width());
            }
        }
    }
    // Without this count, a window in which no row was recognised would pass the loop unchecked.
    EXPECT_EQ(rows, 4);
    request_close(layout);
    ASSERT_TRUE(wait_until([] { return !find_window("Layout test"); }));

    choose("Widgets");
    QWidget* widgets = wait_for_window("Widgets test");
    ASSERT_TRUE(widgets);
    const QList<QLineEdit*> edits = widgets->findChildren<QLineEdit*>();
    ASSERT_EQ(edits.size(), 2);
    EXPECT_EQ(edits[0]->text(), "Arvid");
    EXPECT_EQ(edits[1]->text(), "Tammel");
    auto* form = widgets->findChild<QFormLayout*>();
    ASSERT_TRUE(form);
    auto* name_label = qobject_cast<QLabel*>(form->labelForField(edits[0]));
    ASSERT_TRUE(name_label);
    EXPECT_EQ(name_label->text(), "Name");
    // The dialog is shown before the server runs it; OK ends it only once it runs.
    ASSERT_TRUE(wait_until([&] { return display->running(widgets); }));
    EXPECT_TRUE(press_button(widgets, "OK"));
    ASSERT_TRUE(wait_until([] { return !find_window("Widgets test"); }));

    choose("Exit");
    EXPECT_EQ(server_exit_code(), 0);
}

TEST_F(TerminalGui, EscEndsTheWidgetsRunAndLeavesTheDialogForTheServerToDestroy)
{
    choose("Widgets");
    QWidget* widgets = wait_for_window("Widgets test");
    ASSERT_TRUE(widgets);
    // The id is read while the dialog still exists; after the destroy the widgets pointer must not
    // be used, and the lookup below needs only the number.
    const double tid = widgets->property("rtTid").toDouble();
    ASSERT_TRUE(wait_until([&] { return display->running(widgets); }));
    press_key(widgets, Qt::Key_Escape);
    ASSERT_TRUE(wait_until([] { return !find_window("Widgets test"); }));
    // The server destroys the dialog when its run has ended, before it reads the next
    // event: once the box of a later command is up, the destroy has been carried out.
    choose("MessageBox");
    WindowsMessageBox* box = wait_for_box("Menu command: msgbox");
    ASSERT_TRUE(box);
    EXPECT_TRUE(display->problems().isEmpty()) << display->problems().join("; ").toStdString();
    EXPECT_FALSE(display->widget_of(tid));
    box->button(rt::client::kIdOk)->click();
    choose("Exit");
    EXPECT_EQ(server_exit_code(), 0);
}

TEST_F(TerminalGui, TheCloseQuestionIgnoresEscAndKeepsTheFrameOnNo)
{
    request_close(frame);
    WindowsMessageBox* box = wait_for_box("Do you want to exit?");
    ASSERT_TRUE(box);
    press_key(box, Qt::Key_Escape);  // a Yes/No box has no answer for Esc on Windows
    // This leaves time for a wrongly given answer to close the box before its visibility is
    // checked.
    wait_until([] { return false; }, 100);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->button(rt::client::kIdNo));
    box->button(rt::client::kIdNo)->click();
    // The frame is also visible before the server has handled the No. Only when no event is in
    // flight does its visibility show that the answer kept it open.
    ASSERT_TRUE(wait_until([&] { return connection->protocol().waits().events_in_flight() == 0; }));
    EXPECT_TRUE(frame->isVisible());

    request_close(frame);
    box = wait_for_box("Do you want to exit?");
    ASSERT_TRUE(box);
    box->button(rt::client::kIdYes)->click();
    EXPECT_EQ(server_exit_code(), 0);
}

TEST_F(TerminalGui, ALostConnectionIsReportedAndEndsTheSession)
{
    server.reset();  // killed while the main loop runs
    ASSERT_TRUE(wait_until([&] { return !lost.isEmpty(); }));
    EXPECT_FALSE(ended);
}

TEST(TerminalLog, UnknownCommandsAndBadIdsAreListedInTheLogPaneAndTheSessionGoesOn)
{
    // A server of a few frames: a frame window, two commands the terminal cannot carry
    // out, then the main loop, which ends when the frame is closed.
    auto server = ServerUnderTest::run_in_process([](int port) {
        // The value returned here is what wait_for_exit gives the test: 1 when no connection was
        // accepted, 2 for a wrong or missing reply, 0 for success.
        rt::Connection connection;
        if (!connection.accept(rt::Value(port)))
            return 1;
        using rt::array;
        connection.send_frame(rt::frame::encode(0, array("$RtcFrameWindow", 1, "Log test")));
        connection.send_frame(rt::frame::encode(4, array("Show", 1, true)));
        connection.send_frame(rt::frame::encode(4, array("Blink", 1)));
        // Id 9 was never created, so a known command fails for its target, whereas Blink above
        // fails for its name on the existing window 1.
        connection.send_frame(rt::frame::encode(4, array("Show", 9, true)));
        connection.send_frame(rt::frame::encode(1, array("#RtcMain")));
        // This is the only read, so it also shows that the failed commands sent no reply of their
        // own: such a reply would arrive here first and not match.
        const auto reply = connection.receive_frame();
        const auto* frame = std::get_if<rt::frame::FrameReader::Frame>(&reply);
        return frame && frame->message == array("return", rt::Value()) ? 0 : 2;
    });
    // Declared before the connection that refers to it, so it is destroyed after it, the same
    // order as in the fixture's TearDown.
    QtDisplay display;
    TerminalConnection connection(display, false);
    connection.open("127.0.0.1", static_cast<quint16>(server->port()), kConnectRetryMs);
    // The problems are expected in the order the commands were sent, which the indexes below rely
    // on.
    ASSERT_TRUE(wait_until([&] { return display.problems().size() == 2 && display.frame_window(); }));
    EXPECT_TRUE(display.problems()[0].contains("unknown command")) << display.problems()[0].toStdString();
    EXPECT_TRUE(display.problems()[1].contains("no TID")) << display.problems()[1].toStdString();
    FrameWindow* frame = display.frame_window();
    EXPECT_EQ(frame->log_pane()->toPlainText(), display.problems().join("\n"));
    EXPECT_TRUE(frame->log_pane()->isVisible());
    request_close(frame);
    EXPECT_TRUE(wait_until([&] { return connection.over(); }));
    EXPECT_EQ(server->wait_for_exit(), 0);
}

struct BoxCase {
    int style;
    std::vector<int> order;  // left to right
    int default_id;
    // Zero can stand for no answer because none of the buttons listed has that id.
    int escape_answer;       // 0: Esc does nothing
};

TEST(WindowsMessageBoxBehaviour, ButtonOrderDefaultAndEscapeAreThoseOfWindows)
{
    // The lowest hex digit selects the buttons, so 0x02 and 0x112 both show 3, 4, 5. The 0x100 in
    // the second moves the default from 3 to 4.
    const BoxCase cases[] = {
        {0x02, {3, 4, 5}, 3, 0},       // Abort Retry Ignore: Esc does nothing
        {0x112, {3, 4, 5}, 4, 0},      // the second is the default
        {0x03, {6, 7, 2}, 6, 2},       // Yes No Cancel: Esc is Cancel
        {0x24, {6, 7}, 6, 0},          // Yes No: Esc does nothing
        {0x01, {1, 2}, 1, 2},
        {0x40, {1}, 1, 1},             // OK alone: Esc is OK
    };
    for (const BoxCase& c : cases) {
        // The trace prints the style in decimal, so a failure for 0x112 is reported as 274.
        SCOPED_TRACE(c.style);
        WindowsMessageBox box("text", "caption", rt::client::decode_message_box_style(c.style), nullptr);
        box.show();
        // Button positions are meaningful only after the box has been shown and laid out.
        QApplication::processEvents();
        std::vector<std::pair<int, int>> by_x;
        for (QPushButton* b : box.findChildren<QPushButton*>())
            by_x.push_back({b->geometry().x(), b->property("windowsId").toInt()});
        // Pairs compare by x first, so sorting puts the ids in left to right order whatever order
        // findChildren returned: (90, 7) and (10, 6) give 6, 7.
        std::sort(by_x.begin(), by_x.end());
        std::vector<int> order;
        for (auto& [x, id] : by_x)
            order.push_back(id);
        EXPECT_EQ(order, c.order);
        EXPECT_TRUE(static_cast<QPushButton*>(box.button(c.default_id))->isDefault());

        // Starts at the value that means no answer, so a box that ignores Esc leaves it matching
        // the table. The signal arrives within press_key, so no wait is needed.
        int answered = 0;
        QObject::connect(&box, &WindowsMessageBox::answered, [&](int id) { answered = id; });
        press_key(&box, Qt::Key_Escape);
        EXPECT_EQ(answered, c.escape_answer);
        // The box must stay open exactly when Esc gave no answer.
        EXPECT_EQ(box.isVisible(), c.escape_answer == 0);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // The platform is chosen when QApplication is constructed, so this must come first. A value
    // already set is kept, which allows a run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The tests share one application and close its last window repeatedly; by default Qt would
    // then ask the application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
