#include "qt_display.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <utility>

#include <QAction>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "client/menu_description.h"
#include "mdi_placement.h"
#include "rtserver/wire.h"
#include "server_windows.h"
#include "windows_message_box.h"

namespace terminal {

using rt::client::AddedChild;
using rt::client::ObjectKind;
using rt::client::TerminalObject;
using rt::client::TerminalObjectRef;

namespace {

constexpr char kTidProperty[] = "rtTid";
constexpr int kFrameWidth = 880;
constexpr int kFrameHeight = 620;
// Creation arguments after the TID, counted from 1, as REdit and RHLayout send them.
constexpr std::size_t kEditName = 1;
constexpr std::size_t kEditWidthInChars = 3;
constexpr std::size_t kHLayoutHomogeneous = 1;
// An edit's width argument counts characters, each as wide as a "0" (the page's unit); a
// little room for the frame around them. Wider edits are drawn at the widest, as on the page.
constexpr int kEditFramePixels = 12;
constexpr int kMaxEditWidthInChars = 200;

QString qtext(const std::string& s)
{
    // Server texts are single-byte (the Windows ANSI code page); Latin-1 shows ASCII and
    // keeps every byte visible.
    return QString::fromLatin1(s.data(), static_cast<int>(s.size()));
}

bool is_true(const rt::Value& v)
{
    return v.is_logical() && v.logical();
}

// Follows `next` from `object` until `stop` holds for one; null when the chain ends first.
// NOTE: the links come from the server, which can make them a cycle ("Add" one way, then
// the other): a chain that comes back to an object it passed ends there.
template <class Next, class Stop>
TerminalObjectRef walk_up(TerminalObjectRef object, Next next, Stop stop)
{
    std::unordered_set<const rt::client::TerminalObject*> passed;
    for (; object; object = next(object)) {
        if (!passed.insert(object.get()).second)
            return nullptr;
        if (stop(object))
            return object;
    }
    return nullptr;
}

// The window an object sits in, following the containers it was added to.
TerminalObjectRef window_containing(const TerminalObjectRef& object)
{
    return walk_up(
        object, [](const TerminalObjectRef& o) { return o->container(); },
        [](const TerminalObjectRef& o) { return rt::client::is_window(o->kind()); });
}

// Whether `widget` is `inner` or one of the widgets it sits in, across window boundaries
// (a dialog sits in its owner). Qt's parent chains have no cycles: every widget that
// already has children is moved only by "Add", and this is checked first.
bool holds(const QWidget* widget, const QWidget* inner)
{
    for (const QWidget* w = inner; w; w = w->parentWidget()) {
        if (w == widget)
            return true;
    }
    return false;
}

// An edit as wide as its number of characters: its preferred width, at which a form keeps
// it (the form's other fields grow) and from which a row's expand grows it.
class CharacterEdit : public QLineEdit {
public:
    CharacterEdit(const QString& text, int chars) : QLineEdit(text), m_chars(chars)
    {
        setSizePolicy(QSizePolicy::Fixed, sizePolicy().verticalPolicy());
    }

    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(QLatin1Char('0')) * m_chars + kEditFramePixels,
                QLineEdit::sizeHint().height()};
    }

private:
    int m_chars;
};

QLineEdit* make_edit(const TerminalObjectRef& object)
{
    const QString text = qtext(object->edit_text());
    const rt::Value chars = object->argument(kEditWidthInChars);
    if (!chars.is_number() || !(chars.number() >= 1))
        return new QLineEdit(text);
    return new CharacterEdit(text, static_cast<int>(std::min<double>(chars.number(), kMaxEditWidthInChars)));
}

}  // namespace

QtDisplay::QtDisplay(QObject* parent) : QObject(parent)
{
    m_problem_summary.setSingleShot(true);
    m_problem_summary.setInterval(std::chrono::seconds(1));
    connect(&m_problem_summary, &QTimer::timeout, this, [this] { show_problem_lines(m_problems.flush()); });
    m_grow.setSingleShot(true);
    m_grow.setInterval(0);
    connect(&m_grow, &QTimer::timeout, this, &QtDisplay::grow_windows);
}

QtDisplay::~QtDisplay()
{
    // Runs still waiting are answered (a no-op once the connection has gone), and the
    // counts of problems held back are written out, as the server does at its end.
    for (auto& [tid, run] : std::exchange(m_runs, {}))
        run.reply.send(rt::Value());
    for (const std::string& line : m_problems.flush())
        std::fprintf(stderr, "rtterminal: %s\n", line.c_str());
    for (auto& [tid, n] : m_nodes) {
        if (n.widget && !n.widget->parent())
            delete n.widget;
    }
}

QtDisplay::Node* QtDisplay::node(const TerminalObjectRef& object)
{
    const auto it = m_nodes.find(object->tid());
    return it == m_nodes.end() || it->second.object != object ? nullptr : &it->second;
}

QWidget* QtDisplay::widget_of(double tid) const
{
    const auto it = m_nodes.find(tid);
    return it == m_nodes.end() ? nullptr : it->second.widget.data();
}

FrameWindow* QtDisplay::frame_window() const
{
    for (const double tid : m_frames) {
        const Node& n = m_nodes.at(tid);
        if (!n.object->gone() && n.widget)
            return static_cast<FrameWindow*>(n.widget.data());
    }
    return nullptr;
}

QStringList QtDisplay::problems() const
{
    QStringList lines;
    for (const std::string& line : m_problems.kept())
        lines.append(qtext(line));
    return lines;
}

QWidget* QtDisplay::top_level_of(const TerminalObjectRef& object) const
{
    if (!object)
        return nullptr;
    QWidget* w = widget_of(object->tid());
    return w ? w->window() : nullptr;
}

void QtDisplay::watch_clicks(QWidget* widget, double tid)
{
    widget->setProperty(kTidProperty, tid);
    widget->installEventFilter(this);
}

QWidget* QtDisplay::make_widget(const TerminalObjectRef& object, QLayout*& layout)
{
    const double tid = object->tid();
    switch (object->kind()) {
    case ObjectKind::FrameWindow: {
        auto* frame = new FrameWindow;
        frame->setWindowTitle(qtext(object->text()));
        frame->resize(kFrameWidth, kFrameHeight);
        frame->set_close_guard([this, object] { return close_requested(object); });
        watch_clicks(frame->centralWidget(), tid);
        layout = frame->column();
        if (m_problems.left_out() > 0)
            frame->log(QString("%1 earlier problems left out").arg(m_problems.left_out()));
        for (const std::string& line : m_problems.kept())
            frame->log(qtext(line));
        return frame;
    }
    case ObjectKind::MDIClientWindow: {
        auto* area = new QMdiArea;
        watch_clicks(area->viewport(), tid);
        return area;
    }
    case ObjectKind::MDIChildWindow: {
        auto* child = new MdiChildWindow;
        child->setWindowTitle(qtext(object->text()));
        child->setAttribute(Qt::WA_DeleteOnClose, false);
        child->set_close_guard([this, object] { return close_requested(object); });
        watch_clicks(child->widget(), tid);
        layout = child->widget()->layout();
        const TerminalObjectRef client = object->creator();
        if (auto* area = client ? qobject_cast<QMdiArea*>(widget_of(client->tid())) : nullptr)
            area->addSubWindow(child);
        else
            problem("MDI child " + std::to_string(static_cast<long long>(tid)) + " has no MDI client to open in");
        return child;
    }
    case ObjectKind::Dialog: {
        auto* dialog = new DialogWindow(top_level_of(object->creator()));
        dialog->setWindowTitle(qtext(object->text()));
        dialog->set_close_guard([this, object] { return close_requested(object); });
        watch_clicks(dialog, tid);
        layout = dialog->layout();
        return dialog;
    }
    case ObjectKind::VLayout:
    case ObjectKind::HLayout:
    case ObjectKind::EditLayout: {
        auto* holder = new QWidget;
        if (object->kind() == ObjectKind::VLayout) {
            layout = new QVBoxLayout(holder);
        } else if (object->kind() == ObjectKind::HLayout) {
            auto* row = new QHBoxLayout(holder);
            row->addStretch(0);  // keeps rows without expanding children packed to the left
            layout = row;
        } else {
            auto* form = new QFormLayout(holder);
            form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
            layout = form;
        }
        layout->setContentsMargins(0, 0, 0, 0);
        watch_clicks(holder, tid);
        return holder;
    }
    case ObjectKind::Label:
        return new QLabel(qtext(object->text()));
    case ObjectKind::Button: {
        auto* button = new QPushButton(qtext(object->text()));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, object] { button_clicked(object); });
        return button;
    }
    case ObjectKind::Edit: {
        QLineEdit* edit = make_edit(object);
        edit->setObjectName(qtext(rt::client::display_text(object->argument(kEditName))));
        connect(edit, &QLineEdit::textEdited, this,
                [object](const QString& text) { object->set_edit_text(text.toLatin1().toStdString()); });
        return edit;
    }
    }
    return nullptr;
}

void QtDisplay::created(const TerminalObjectRef& object)
{
    QLayout* layout = nullptr;
    QWidget* widget = make_widget(object, layout);
    const double tid = object->tid();
    if (const auto old = m_nodes.find(tid); old != m_nodes.end())
        forget(old);  // a TID the server used again
    Node& n = m_nodes[tid];
    n = Node{object, widget, layout, {}, {}, object->creator()};
    if (object->kind() == ObjectKind::FrameWindow)
        m_frames.insert(tid);
    link(object->creator(), object);
}

void QtDisplay::link(const TerminalObjectRef& holder, const TerminalObjectRef& dependent)
{
    if (Node* n = holder ? node(holder) : nullptr)
        n->dependents.emplace(dependent.get(), dependent);
}

void QtDisplay::unlink(const std::weak_ptr<TerminalObject>& holder, const TerminalObject* dependent)
{
    if (const TerminalObjectRef h = holder.lock()) {
        if (Node* n = node(h))
            n->dependents.erase(dependent);
    }
}

void QtDisplay::added(const TerminalObjectRef& container, const AddedChild& added)
{
    Node* parent = node(container);
    Node* child = node(added.child);
    if (!parent || !child || !parent->widget || !child->widget)
        return problem("\"Add\" of an object that is no longer shown was skipped");
    // The child goes with its new container from now on, as in the protocol's model, even
    // where the screen cannot show it there.
    if (child->container.lock() != container) {
        unlink(child->container, added.child.get());
        child->container = container;
        link(container, added.child);
    }
    const ObjectKind kind = added.child->kind();
    if (kind == ObjectKind::FrameWindow || kind == ObjectKind::Dialog || kind == ObjectKind::MDIChildWindow)
        return problem("\"Add\" of a window into a container was skipped: windows open by themselves");
    if (!parent->layout)
        return problem("\"Add\" into a container without room for children was skipped");
    QWidget* w = child->widget;
    // A widget inside itself makes Qt recurse without end (painting, showing, deleting).
    if (holds(w, parent->layout->parentWidget()))
        return problem("\"Add\" of an object into itself or into something inside it was skipped");

    const bool expand = is_true(added.second);
    if (auto* form = qobject_cast<QFormLayout*>(parent->layout)) {
        if (added.second.is_string())
            form->addRow(qtext(added.second.string()), w);
        else
            form->addRow(w);
        grow_later(parent->widget, w);
        return;
    }
    auto* box = qobject_cast<QBoxLayout*>(parent->layout);
    if (container->kind() == ObjectKind::HLayout) {
        const bool homogeneous = is_true(container->argument(kHLayoutHomogeneous));
        w->setSizePolicy(homogeneous ? QSizePolicy::Ignored
                                     : (expand ? QSizePolicy::Expanding : QSizePolicy::Maximum),
                         w->sizePolicy().verticalPolicy());
        box->insertWidget(box->count() - 1, w, homogeneous || expand ? 1 : 0);
        if (homogeneous)
            equalize(box);
        grow_later(parent->widget, w);
        return;
    }
    box->addWidget(w, expand ? 1 : 0);
    grow_later(parent->widget, w);
}

void QtDisplay::equalize(QLayout* row)
{
    // A homogeneous row gives every child the width of the widest.
    int widest = 0;
    for (int i = 0; i < row->count(); ++i) {
        if (QWidget* w = row->itemAt(i)->widget())
            widest = std::max(widest, w->sizeHint().width());
    }
    for (int i = 0; i < row->count(); ++i) {
        if (QWidget* w = row->itemAt(i)->widget())
            w->setMinimumWidth(widest);
    }
}

void QtDisplay::shown(const TerminalObjectRef& object, bool visible)
{
    Node* n = node(object);
    if (!n || !n->widget)
        return;
    QWidget* w = n->widget;
    switch (object->kind()) {
    case ObjectKind::FrameWindow:
    case ObjectKind::Dialog:
        w->setVisible(visible);
        if (visible) {
            w->raise();
            w->activateWindow();
        }
        break;
    case ObjectKind::MDIChildWindow:
        if (visible)
            open_mdi_child(static_cast<MdiChildWindow*>(w));
        else
            w->hide();
        break;
    default:
        // A control shows with its window; only an explicit hide matters.
        if (w->parentWidget())
            w->setVisible(visible);
        break;
    }
}

void QtDisplay::open_mdi_child(MdiChildWindow* child)
{
    // The first show places the child, filled by then; a later one grows it to what was
    // added meanwhile.
    if (!child->placed()) {
        place_new_child(child);
        child->set_placed();
    } else {
        child->resize(child->size().expandedTo(child->sizeHint()));
        keep_inside_area(child);
    }
    child->show();
}

void QtDisplay::grow_later(QWidget* container, QWidget* child)
{
    // Growing waits for the end of the batch of frames: a window gets its size once for
    // all that was added to it, not once for each child.
    if (!container->isVisible())
        return;
    m_grown.push_back(child);
    if (!m_grow.isActive())
        m_grow.start();
}

void QtDisplay::grow_windows()
{
    const std::vector<QPointer<QWidget>> added = std::exchange(m_grown, {});
    // Qt shows a child added to a visible container from the event loop, in a call it
    // queues then (one that the server hid stays hidden): the ones still to come are made
    // now, so that the windows grow with them.
    for (const QPointer<QWidget>& child : added) {
        if (child && child->isHidden() && !child->testAttribute(Qt::WA_WState_ExplicitShowHide))
            QCoreApplication::sendPostedEvents(child, QEvent::MetaCall);
    }
    // The window of each container, found once for the containers that share the way up.
    std::unordered_map<QWidget*, QWidget*> window_of;
    std::vector<QWidget*> windows;
    for (const QPointer<QWidget>& child : added) {
        std::vector<QWidget*> passed;
        QWidget* window = nullptr;
        for (QWidget* w = child ? child->parentWidget() : nullptr; w; w = w->parentWidget()) {
            if (const auto known = window_of.find(w); known != window_of.end()) {
                window = known->second;
                break;
            }
            passed.push_back(w);
            if (w->isWindow() || qobject_cast<QMdiSubWindow*>(w)) {
                window = w;
                windows.push_back(w);
                break;
            }
        }
        for (QWidget* w : passed)
            window_of[w] = window;
    }
    for (QWidget* window : windows) {
        // The frame keeps the size it was given, as the page's frame is the page: its MDI
        // area asks for two thirds of the screen, whatever it holds.
        if (!window->isVisible() || qobject_cast<FrameWindow*>(window))
            continue;
        // No larger than the screen, or than the area for an MDI child: a window past it
        // shows nothing more, and each growth lays out everything in it again.
        auto* child = qobject_cast<QMdiSubWindow*>(window);
        const QSize room = child ? (child->mdiArea() ? child->mdiArea()->viewport()->size() : child->size())
                                 : window->screen()->availableSize();
        const QSize fitting = window->size().expandedTo(window->sizeHint().boundedTo(room));
        if (fitting != window->size())
            window->resize(fitting);
        if (child)
            keep_inside_area(child);
    }
}

void QtDisplay::destroyed(const TerminalObjectRef& object)
{
    end_run(object->tid(), rt::Value());
    forget_gone(object);
}

void QtDisplay::forget_gone(const TerminalObjectRef& root)
{
    // What goes with an object is what was added into it or made on it: found through those
    // links, so that the cost is that of what goes, not of everything shown.
    std::vector<TerminalObjectRef> work{root};
    while (!work.empty()) {
        const TerminalObjectRef object = std::move(work.back());
        work.pop_back();
        const auto it = m_nodes.find(object->tid());
        if (it == m_nodes.end() || it->second.object != object || !object->gone())
            continue;
        for (auto& [raw, dependent] : it->second.dependents)
            work.push_back(std::move(dependent));
        it->second.dependents.clear();
        forget(it);
    }
}

void QtDisplay::forget(std::map<double, Node>::iterator it)
{
    Node& n = it->second;
    unlink(n.container, n.object.get());
    unlink(n.creator, n.object.get());
    end_run(it->first, rt::Value());
    if (n.widget) {
        n.widget->hide();
        n.widget->deleteLater();
    }
    m_frames.erase(it->first);
    m_nodes.erase(it);
}

void QtDisplay::menu_set(const TerminalObjectRef& frame)
{
    Node* n = node(frame);
    if (!n || !n->widget)
        return;
    auto* window = static_cast<FrameWindow*>(n->widget.data());
    QMenuBar* bar = window->menuBar();
    // The bar's clear() drops the actions but not the menus it made for them.
    for (QAction* action : bar->actions())
        delete QMenu::menuInAction(action);
    bar->clear();
    const rt::client::MenuParse parse = rt::client::parse_menu(frame->menu());
    for (const rt::client::Menu& m : parse.menus) {
        QMenu* menu = bar->addMenu(qtext(m.caption));
        for (const rt::client::MenuItem& item : m.items) {
            if (item.separator) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(qtext(item.caption));
            action->setData(qtext(item.command));
            connect(action, &QAction::triggered, this, [this, frame, command = item.command] {
                if (m_protocol)
                    m_protocol->report_event(frame, rt::kCommandEvent, rt::Array{rt::Value(command)});
            });
        }
    }
}

void QtDisplay::edit_text_set(const TerminalObjectRef& edit)
{
    Node* n = node(edit);
    if (auto* line = n ? qobject_cast<QLineEdit*>(n->widget.data()) : nullptr)
        line->setText(qtext(edit->edit_text()));
}

void QtDisplay::message_box(const rt::client::MessageBoxRequest& request, rt::client::Reply reply)
{
    QWidget* owner = top_level_of(request.owner);
    if (!owner)
        owner = frame_window();
    auto* box = new WindowsMessageBox(qtext(request.text), qtext(request.caption), request.decoded, owner);
    connect(box, &WindowsMessageBox::answered, this, [reply](int id) { reply.send(rt::Value(id)); });
    // A box that goes without an answer (its owner was destroyed, or the display) answers
    // what Esc answers, else nil: the server waits for it. A reply answers only once.
    const rt::Value unanswered =
        request.decoded.escape_answer ? rt::Value(*request.decoded.escape_answer) : rt::Value();
    connect(box, &QObject::destroyed, [reply, unanswered] { reply.send(unanswered); });
    box->open();
}

void QtDisplay::execute(const TerminalObjectRef& dialog, rt::client::Reply reply)
{
    Node* n = node(dialog);
    if (!n || !n->widget || dialog->gone()) {
        problem("\"Execute\" of a dialog that is no longer shown: answered at once");
        reply.send(rt::Value());
        return;
    }
    // NOTE: the newer "Execute" is the innermost wait and the only one whose answer can go
    // out now; the run the user sees keeps the answer the outer "Execute" waits for.
    if (const auto run = m_runs.find(dialog->tid()); run != m_runs.end() && !run->second.reply.answered()) {
        problem("\"Execute\" of a dialog that already runs: answered nil, the first run goes on");
        reply.send(rt::Value());
        return;
    }
    auto* window = static_cast<DialogWindow*>(n->widget.data());
    m_runs[dialog->tid()] = Run{reply, window};
    // A run whose window goes some other way than by the server's "Destroy" (its owner
    // went) still gets its answer.
    connect(window, &QObject::destroyed, this, [this, tid = dialog->tid()](QObject* gone) {
        if (const auto run = m_runs.find(tid); run != m_runs.end() && run->second.window == gone)
            end_run(tid, rt::Value());
    });
    window->open();
}

bool QtDisplay::running(const QWidget* window) const
{
    return std::any_of(m_runs.begin(), m_runs.end(),
                       [&](const auto& run) { return widget_of(run.first) == window; });
}

void QtDisplay::end_run(double dialog_tid, const rt::Value& result)
{
    const auto it = m_runs.find(dialog_tid);
    if (it == m_runs.end())
        return;
    const rt::client::Reply reply = it->second.reply;
    m_runs.erase(it);
    reply.send(result);
}

bool QtDisplay::close_requested(const TerminalObjectRef& window)
{
    if (window->gone())
        return true;
    if (m_protocol && window->has_event(rt::kCloseEvent)) {
        if (m_close_asked.insert(window->tid()).second) {
            m_protocol->report_event(window, rt::kCloseEvent, {}, [this, window](const rt::Value& allowed) {
                m_close_asked.erase(window->tid());
                if (!is_true(allowed) || window->gone())
                    return;
                closed_by_user(window);
            });
        }
        return false;
    }
    // Not the guard's own close: the widget goes when the node is forgotten.
    closed_by_user(window);
    return false;
}

void QtDisplay::closed_by_user(const TerminalObjectRef& window)
{
    // A dialog that the server runs is still the server's once its run ends: it reads the
    // edits and destroys the dialog then. Closing it (Esc) ends the run, as its buttons do.
    if (m_runs.count(window->tid())) {
        if (Node* n = node(window); n && n->widget)
            n->widget->hide();
        end_run(window->tid(), rt::Value());
        return;
    }
    end_run(window->tid(), rt::Value());
    if (m_protocol)
        m_protocol->window_closed(window);
    forget_gone(window);
}

void QtDisplay::button_clicked(const TerminalObjectRef& button)
{
    if (m_protocol && m_protocol->report_event(button, rt::kClickEvent))
        return;
    // A button that the server does not listen to ends the run of the dialog it is in, as
    // a dialog's OK and Cancel do; the run's answer is the button's caption.
    const TerminalObjectRef window = window_containing(button);
    if (!window || !m_runs.count(window->tid()))
        return;
    if (Node* n = node(window); n && n->widget)
        n->widget->hide();
    end_run(window->tid(), rt::Value(button->text()));
}

bool QtDisplay::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress ||
        static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton || !m_protocol)
        return false;
    const QVariant tid = watched->property(kTidProperty);
    const auto it = m_nodes.find(tid.toDouble());
    if (!tid.isValid() || it == m_nodes.end())
        return false;
    // A press that an inner watched widget saw first comes here again as it propagates to
    // the parents: only the innermost one reports it.
    auto* widget = static_cast<QWidget*>(watched);
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    for (QWidget* w = widget->childAt(at); w && w != widget; w = w->parentWidget()) {
        if (w->property(kTidProperty).isValid())
            return false;
    }
    // The click belongs to the nearest object up to the window that listens for clicks;
    // the MDI client's background is part of its frame.
    walk_up(
        it->second.object,
        [](const TerminalObjectRef& o) {
            return o->container() ? o->container()
                   : o->kind() == ObjectKind::MDIClientWindow ? o->creator()
                                                              : nullptr;
        },
        [this](const TerminalObjectRef& o) {
            return m_protocol->report_event(o, rt::kClickEvent) || rt::client::is_window(o->kind());
        });
    return false;
}

void QtDisplay::problem(const std::string& text)
{
    show_problem_lines(m_problems.add(text));
    if (m_problems.holding_back() && !m_problem_summary.isActive())
        m_problem_summary.start();
}

void QtDisplay::show_problem_lines(const std::vector<std::string>& lines)
{
    FrameWindow* frame = lines.empty() ? nullptr : frame_window();
    for (const std::string& line : lines) {
        std::fprintf(stderr, "rtterminal: %s\n", line.c_str());
        if (frame)
            frame->log(qtext(line));
    }
}

}  // namespace terminal
