/*
 * Builds the terminal's windows and puts their closing under one rule. A close request arrives in
 * closeEvent(), which asks the window's guard and ignores the event when told no. close_now() sets
 * m_closing first, so the close it starts gets past the guard unasked.
 */
#include "server_windows.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "problem_log.h"

namespace terminal {

namespace {

// The common close logic: a close that the guard allows, or one forced by close_now().
bool may_close(const CloseGuard& guard, bool forced)
{
    // `forced` is tested first, so close_now() never calls the guard; a window without a guard
    // counts as allowed.
    return forced || !guard || guard();
}

}  // namespace

FrameWindow::FrameWindow()
{
    auto* central = new QWidget;
    m_column = new QVBoxLayout(central);
    m_column->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(central);

    m_log = new QPlainTextEdit;
    m_log->setReadOnly(true);
    m_log->setMaximumBlockCount(static_cast<int>(kMaxProblemsKept) + 1);  // and a "left out" line
    m_log->setObjectName("log");
    m_log_dock = new QDockWidget(tr("Terminal log"));
    m_log_dock->setObjectName("logDock");
    m_log_dock->setWidget(m_log);
    addDockWidget(Qt::BottomDockWidgetArea, m_log_dock);
    m_log_dock->hide();
}

void FrameWindow::log(const QString& line)
{
    m_log->appendPlainText(line);
    // Also brings the pane back after the user has closed it.
    m_log_dock->show();
}

void FrameWindow::close_now()
{
    m_closing = true;
    close();
}

void FrameWindow::closeEvent(QCloseEvent* event)
{
    if (may_close(m_guard, m_closing))
        return QMainWindow::closeEvent(event);
    // Close events arrive accepted, so without this the window would close despite the refusal.
    event->ignore();
}

DialogWindow::DialogWindow(QWidget* parent) : QDialog(parent)
{
    new QVBoxLayout(this);
}

void DialogWindow::close_now()
{
    m_closing = true;
    close();
}

void DialogWindow::closeEvent(QCloseEvent* event)
{
    if (may_close(m_guard, m_closing))
        return QDialog::closeEvent(event);
    event->ignore();
}

MdiChildWindow::MdiChildWindow()
{
    // QMdiSubWindow keeps a layout of its own for frame and content, so the column goes on an
    // inner widget.
    auto* body = new QWidget;
    new QVBoxLayout(body);
    setWidget(body);
}

void MdiChildWindow::close_now()
{
    m_closing = true;
    close();
}

void MdiChildWindow::closeEvent(QCloseEvent* event)
{
    if (may_close(m_guard, m_closing))
        return QMdiSubWindow::closeEvent(event);
    event->ignore();
}

}  // namespace terminal
