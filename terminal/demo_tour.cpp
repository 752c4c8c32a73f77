#include "demo_tour.h"

#include <QAbstractButton>
#include <QDir>
#include <QMdiArea>
#include <QStringList>

#include "automation.h"
#include "qt_display.h"
#include "server_windows.h"
#include "terminal_connection.h"
#include "windows_message_box.h"

namespace terminal {

namespace {

using namespace automation;

// How long the tour waits for the application's frame.
constexpr int kFirstFrameWaitMs = 60000;

// The demo's menu items that the tour chooses.
constexpr const char* kDemoMenuItems[] = {"Create MDI Child", "Test layout", "Widgets"};

class Tour {
public:
    Tour(QtDisplay& display, TerminalConnection& connection, const QString& directory)
        : m_display(display), m_connection(connection), m_directory(directory)
    {
    }

    QString run()
    {
        if (!m_directory.isEmpty() && !QDir().mkpath(m_directory))
            return "cannot make the picture directory " + m_directory;
        FrameWindow* frame = nullptr;
        // A connection that fails (a TLS front that refuses the terminal) ends the wait, so
        // the first frame may take long: a server's start behind a front, on a busy host.
        if (!wait_until([&] {
                return ((frame = m_display.frame_window()) && frame->isVisible()) || m_connection.over();
            }, kFirstFrameWaitMs) || !frame)
            return "no frame window appeared";
        if (const QString missing = not_the_demo(frame); !missing.isEmpty())
            return "the application is not the demo, whose tour this is: " + missing;

        if (!choose_menu_item(frame, "Create MDI Child") || !wait_for_window("MDI child "))
            return "the MDI child did not open";
        if (!picture(frame, 0))
            return m_failure;

        QWidget* layout_test = nullptr;
        if (!choose_menu_item(frame, "Test layout") || !(layout_test = wait_for_window("Layout test")))
            return "the layout test did not open";
        if (!picture(layout_test, 1))
            return m_failure;

        QWidget* widgets_test = nullptr;
        if (!choose_menu_item(frame, "Widgets") || !(widgets_test = wait_for_window("Widgets test")))
            return "the widgets test did not open";
        if (!picture(widgets_test, 2))
            return m_failure;

        // A click on the frame's free MDI area while the dialog runs: the server answers
        // with a box from inside its wait for the dialog.
        QMdiArea* area = frame->findChild<QMdiArea*>();
        if (!area)
            return "the frame has no MDI area";
        click(area->viewport(), area->viewport()->width() - 10, area->viewport()->height() - 10);
        WindowsMessageBox* box = nullptr;
        if (!wait_until([&] { return (box = find_message_box("You've pressed mouse button")); }))
            return "the click on the frame brought no message box";
        if (!picture(box, 3))
            return m_failure;
        box->button(1)->click();
        if (!wait_until([] { return !find_message_box(); }))
            return "the message box did not close";

        if (!press_button(widgets_test, "Cancel") ||
            !wait_until([] { return !find_window("Widgets test"); }))
            return "the widgets test did not end with Cancel";

        request_close(layout_test);
        if (!wait_until([] { return !find_window("Layout test"); }))
            return "the layout test did not close";

        if (!answer_close_question(frame, "No"))
            return m_failure;
        // The reply to the close request (false) has come once no event waits for one.
        if (!wait_until([&] { return m_connection.protocol().waits().events_in_flight() == 0; }) ||
            !m_display.frame_window() || !m_display.frame_window()->isVisible())
            return "the frame closed although the close question was answered No";
        if (!answer_close_question(frame, "Yes"))
            return m_failure;
        if (!wait_until([&] { return m_connection.over(); }))
            return "the session did not end after the close question was answered Yes";
        return {};
    }

private:
    // What the tour needs that the frame lacks; empty when it looks like the demo's. The
    // frame's menu is set by the time the server's main loop waits for events.
    QString not_the_demo(FrameWindow* frame)
    {
        if (!wait_until([&] { return m_connection.protocol().waits().commands_waiting() > 0 || m_connection.over(); }))
            return "the application did not finish its set-up";
        QStringList missing;
        for (const char* caption : kDemoMenuItems) {
            if (!find_menu_item(frame, caption))
                missing.append(QString("\"%1\"").arg(caption));
        }
        if (!missing.isEmpty())
            return "its frame's menu has no item " + missing.join(", ");
        if (!frame->findChild<QMdiArea*>())
            return "its frame has no MDI area";
        return {};
    }

    // The result of wait_until can be dropped: after a timeout the last search has left null in
    // window.
    QWidget* wait_for_window(const QString& title)
    {
        QWidget* window = nullptr;
        wait_until([&] { return (window = find_window(title)); });
        return window;
    }

    // Returns once the button is pressed, without waiting for the server to act on the answer, so
    // the caller waits for the outcome it expects.
    bool answer_close_question(FrameWindow* frame, const QString& answer)
    {
        request_close(frame);
        WindowsMessageBox* box = nullptr;
        if (!wait_until([&] { return (box = find_message_box("Do you want to exit?")); })) {
            m_failure = "closing the frame asked no question";
            return false;
        }
        if (!press_button(box, answer)) {
            m_failure = "the close question has no button " + answer;
            return false;
        }
        return true;
    }

    // The index must be within kTourPictures (0 to 3). Waiting on a condition that never holds
    // gives a fixed 150 ms of event processing, so its false result is expected.
    bool picture(QWidget* window, int index)
    {
        if (m_directory.isEmpty())
            return true;
        // Let layouts settle and pending paints run before the picture is taken.
        wait_until([] { return false; }, 150);
        const QString path = QDir(m_directory).filePath(kTourPictures[index]);
        if (!save_picture(window, path)) {
            m_failure = "cannot write " + path;
            return false;
        }
        return true;
    }

    QtDisplay& m_display;
    TerminalConnection& m_connection;
    QString m_directory;
    QString m_failure;
};

}  // namespace

QString run_demo_tour(QtDisplay& display, TerminalConnection& connection, const QString& picture_directory)
{
    return Tour(display, connection, picture_directory).run();
}

}  // namespace terminal
