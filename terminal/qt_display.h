#pragma once
// The terminal's objects as Qt widgets: windows, layouts and controls made, filled,
// shown and destroyed as the server commands, and the user's clicks, menu choices and
// close requests reported back as events. Nothing here waits: message boxes and dialog
// runs are opened window-modal and answered when the user ends them.

#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "rtserver/client/display.h"
#include "rtserver/client/terminal_protocol.h"
#include "problem_log.h"

class QLayout;

namespace terminal {

class FrameWindow;
class MdiChildWindow;

class QtDisplay : public QObject, public rt::client::Display {
    Q_OBJECT
public:
    explicit QtDisplay(QObject* parent = nullptr);
    ~QtDisplay() override;

    // The protocol that events are reported to; set before the first frame arrives.
    void attach(rt::client::TerminalProtocol* protocol) { m_protocol = protocol; }

    // The widget that shows the object (for a window, the window); null when none.
    QWidget* widget_of(double tid) const;
    // The first frame window still open.
    FrameWindow* frame_window() const;
    // Whether the server runs the dialog that this window shows ("Execute"): only then do
    // its buttons that the server does not listen to end it.
    bool running(const QWidget* window) const;
    // The problems reported lately, as shown in the log pane: bounded in number and rate
    // (problem_log.h), with lines that say how many were left out.
    QStringList problems() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Node {
        rt::client::TerminalObjectRef object;
        QPointer<QWidget> widget;  // the window, or the control, or a layout's holder
        QLayout* layout = nullptr; // where children go; null for controls
        // What was last added into it or made on it: what goes when it goes. The links
        // are kept here as the protocol saw them: its objects drop theirs once gone.
        std::unordered_map<const rt::client::TerminalObject*, rt::client::TerminalObjectRef> dependents;
        std::weak_ptr<rt::client::TerminalObject> container;
        std::weak_ptr<rt::client::TerminalObject> creator;
    };
    struct Run {
        rt::client::Reply reply;
        const QObject* window = nullptr;  // the dialog's widget when the run began
    };

    // Display
    void created(const rt::client::TerminalObjectRef& object) override;
    void added(const rt::client::TerminalObjectRef& container, const rt::client::AddedChild& child) override;
    void shown(const rt::client::TerminalObjectRef& object, bool visible) override;
    void destroyed(const rt::client::TerminalObjectRef& object) override;
    void menu_set(const rt::client::TerminalObjectRef& frame) override;
    void edit_text_set(const rt::client::TerminalObjectRef& edit) override;
    void message_box(const rt::client::MessageBoxRequest& box, rt::client::Reply reply) override;
    void execute(const rt::client::TerminalObjectRef& dialog, rt::client::Reply reply) override;
    void problem(const std::string& text) override;

    Node* node(const rt::client::TerminalObjectRef& object);
    QWidget* make_widget(const rt::client::TerminalObjectRef& object, QLayout*& layout);
    QWidget* top_level_of(const rt::client::TerminalObjectRef& object) const;
    void watch_clicks(QWidget* widget, double tid);
    // Asked by a window's close guard: true lets it close now.
    bool close_requested(const rt::client::TerminalObjectRef& window);
    // The window has closed on the user's request: it is gone, and its run (if any) ends.
    void closed_by_user(const rt::client::TerminalObjectRef& window);
    void button_clicked(const rt::client::TerminalObjectRef& button);
    void end_run(double dialog_tid, const rt::Value& result);
    // Forgets the object and everything that went with it, once the model says it is gone.
    void forget_gone(const rt::client::TerminalObjectRef& root);
    void forget(std::map<double, Node>::iterator it);
    // Records that `dependent` goes with `holder` (null: with nothing), or no longer.
    void link(const rt::client::TerminalObjectRef& holder, const rt::client::TerminalObjectRef& dependent);
    void unlink(const std::weak_ptr<rt::client::TerminalObject>& holder,
                const rt::client::TerminalObject* dependent);
    void equalize(QLayout* row);
    void open_mdi_child(MdiChildWindow* child);
    // A dialog or MDI child that is shown grows to fit what was added to it (never shrinks).
    void grow_later(QWidget* container, QWidget* child);
    void grow_windows();
    void show_problem_lines(const std::vector<std::string>& lines);

    rt::client::TerminalProtocol* m_protocol = nullptr;
    std::map<double, Node> m_nodes;
    std::set<double> m_frames;        // TIDs of the frame windows in m_nodes
    std::map<double, Run> m_runs;     // dialogs being executed
    std::set<double> m_close_asked;   // "close" reported, reply not yet in
    ProblemLog m_problems;
    QTimer m_problem_summary;         // sums up held-back problems once their second is over
    std::vector<QPointer<QWidget>> m_grown;  // children added to shown containers, not yet grown to
    QTimer m_grow;
};

}  // namespace terminal
