#pragma once
// The three kinds of window the server creates, each asking its close guard before it
// closes: the guard decides at once (true: close now) or later, by closing the window
// again through close_now().

#include <functional>

#include <QDialog>
#include <QMainWindow>
#include <QMdiSubWindow>

class QDockWidget;
class QMdiArea;
class QPlainTextEdit;
class QVBoxLayout;

namespace terminal {

using CloseGuard = std::function<bool()>;

// The application's main window: menu bar, a column of children, and the log pane (hidden
// until the terminal has something to report).
class FrameWindow : public QMainWindow {
    Q_OBJECT
public:
    FrameWindow();
    void set_close_guard(CloseGuard guard) { m_guard = std::move(guard); }
    void close_now();
    QVBoxLayout* column() const { return m_column; }
    void log(const QString& line);
    QPlainTextEdit* log_pane() const { return m_log; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CloseGuard m_guard;
    bool m_closing = false;
    QVBoxLayout* m_column;
    QDockWidget* m_log_dock;
    QPlainTextEdit* m_log;
};

class DialogWindow : public QDialog {
    Q_OBJECT
public:
    explicit DialogWindow(QWidget* parent);
    void set_close_guard(CloseGuard guard) { m_guard = std::move(guard); }
    void close_now();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Esc closes through the guard as the close button does.
    void reject() override { close(); }

private:
    CloseGuard m_guard;
    bool m_closing = false;
};

class MdiChildWindow : public QMdiSubWindow {
    Q_OBJECT
public:
    MdiChildWindow();
    void set_close_guard(CloseGuard guard) { m_guard = std::move(guard); }
    void close_now();
    // Whether it has been placed in its area, which its first show does.
    bool placed() const { return m_placed; }
    void set_placed() { m_placed = true; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CloseGuard m_guard;
    bool m_closing = false;
    bool m_placed = false;
};

}  // namespace terminal
