/*
 * Drives the terminal's widgets from the program itself, by searching the live widgets and then
 * triggering, clicking or sending events to what was found. The searches look once and return
 * borrowed pointers or null, so a caller expecting a window repeats the search inside wait_until,
 * which keeps events flowing meanwhile. A pointer found this way holds only until its window is
 * destroyed.
 */
#include "automation.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QThread>

#include "windows_message_box.h"

namespace terminal::automation {

namespace {

// Removes each ampersand, so "E&xit" compares equal to "Exit"; the captions searched for must hold
// none.
QString without_accelerator(QString caption)
{
    return caption.remove('&');
}

}  // namespace

bool wait_until(const std::function<bool()>& condition, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!condition()) {
        // The condition is tested before the clock, so even a timeout of 0 tests it once.
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns early when nothing is pending; the pause keeps the loop from
        // spinning.
        QThread::msleep(2);
    }
    return true;
}

QWidget* find_window(const QString& title_prefix)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && !qobject_cast<WindowsMessageBox*>(w) && w->windowTitle().startsWith(title_prefix))
            return w;
        for (QMdiSubWindow* child : w->findChildren<QMdiSubWindow*>()) {
            if (child->isVisible() && child->windowTitle().startsWith(title_prefix))
                return child;
        }
    }
    return nullptr;
}

WindowsMessageBox* find_message_box(const QString& text_prefix)
{
    WindowsMessageBox* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<WindowsMessageBox*>(w);
        if (box && box->isVisible() && box->text().startsWith(text_prefix))
            found = box;  // the latest opened is the innermost
    }
    return found;
}

QAction* find_menu_item(QMainWindow* window, const QString& caption)
{
    for (QAction* top : window->menuBar()->actions()) {
        if (!top->menu())
            continue;
        // Looks one level below the menu bar and does not descend into submenus.
        for (QAction* item : top->menu()->actions()) {
            if (!item->isSeparator() && without_accelerator(item->text()) == caption)
                return item;
        }
    }
    return nullptr;
}

bool choose_menu_item(QMainWindow* window, const QString& caption)
{
    QAction* item = find_menu_item(window, caption);
    if (item)
        item->trigger();
    // True tells that the item was found, not that it ran: Qt ignores the trigger of a disabled
    // action.
    return item;
}

bool press_button(QWidget* window, const QString& caption)
{
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->isVisible() && without_accelerator(button->text()) == caption) {
            button->click();
            // The click runs directly connected slots before it returns, and they may delete
            // buttons in this list, so the loop must not go on.
            return true;
        }
    }
    return false;
}

void click(QWidget* widget, int x, int y)
{
    const QPointF local(x, y);
    const QPointF global = widget->mapToGlobal(local);
    // The two button arguments are the one that changed and those held afterwards: left and left
    // here, left and none for the release.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

void request_close(QWidget* window)
{
    window->close();
}

bool save_picture(QWidget* window, const QString& path)
{
    // Without a window system there are no window decorations: the picture gets a plain
    // title bar and border, so that it reads as the window on a desktop.
    constexpr int kTitleHeight = 26;
    constexpr int kBorder = 1;
    const QPixmap content = window->grab();
    // Content of 400 by 300 gives 402 by 327: the title bar doubles as the top border.
    QPixmap picture(content.width() + 2 * kBorder, content.height() + kTitleHeight + kBorder);
    picture.fill(QColor(0x5a, 0x6e, 0x8c));
    QPainter painter(&picture);
    painter.drawPixmap(kBorder, kTitleHeight, content);
    QFont font = window->font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(8, 0, picture.width() - 16, kTitleHeight), Qt::AlignVCenter | Qt::AlignLeft,
                     window->windowTitle());
    painter.end();
    return picture.save(path, "PNG");
}

}  // namespace terminal::automation
