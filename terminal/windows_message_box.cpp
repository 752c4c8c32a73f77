/*
 * Shows a message box whose buttons carry ids and reports one answer. A click goes to answer()
 * with its button's id; Esc and the window's close button go through reject(), which answers only
 * if the style has an escape answer. answer() emits the id, then ends the dialog with it.
 */
#include "windows_message_box.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace terminal {

namespace {

QStyle::StandardPixmap pixmap_of(rt::client::BoxIcon icon)
{
    switch (icon) {
    case rt::client::BoxIcon::Error: return QStyle::SP_MessageBoxCritical;
    case rt::client::BoxIcon::Question: return QStyle::SP_MessageBoxQuestion;
    case rt::client::BoxIcon::Warning: return QStyle::SP_MessageBoxWarning;
    // BoxIcon::None would land here too, but the constructor makes no icon label for it.
    default: return QStyle::SP_MessageBoxInformation;
    }
}

constexpr int kIconSize = 32;
constexpr int kMaxTextWidth = 420;

}  // namespace

WindowsMessageBox::WindowsMessageBox(const QString& text, const QString& caption,
                                     const rt::client::MessageBoxStyle& style, QWidget* parent)
    : QDialog(parent), m_text(text), m_style(style)
{
    setWindowTitle(caption);
    setAttribute(Qt::WA_DeleteOnClose);

    auto* message_row = new QHBoxLayout;
    if (style.icon != rt::client::BoxIcon::None) {
        auto* icon = new QLabel;
        icon->setPixmap(QApplication::style()->standardIcon(pixmap_of(style.icon)).pixmap(kIconSize));
        icon->setAlignment(Qt::AlignTop);
        message_row->addWidget(icon);
        message_row->addSpacing(12);
    }
    auto* label = new QLabel(text);
    label->setObjectName("text");
    // Markup in the text is shown as written, not rendered.
    label->setTextFormat(Qt::PlainText);
    // 60 characters keep just their own line breaks; 61 wrap within kMaxTextWidth.
    label->setWordWrap(text.size() > 60);
    label->setMaximumWidth(kMaxTextWidth);
    message_row->addWidget(label, 1);

    auto* button_row = new QHBoxLayout;
    button_row->addStretch(1);
    for (std::size_t i = 0; i < style.buttons.size(); ++i) {
        const rt::client::BoxButton& b = style.buttons[i];
        auto* button = new QPushButton(QString::fromLatin1(b.caption.data(), static_cast<int>(b.caption.size())));
        button->setProperty("windowsId", b.id);
        // With auto-default on, whichever button has focus would take over as the default.
        button->setAutoDefault(false);
        button->setDefault(i == style.default_button);
        // The id is copied, since `b` refers into the caller's style, which may be gone by the
        // click.
        connect(button, &QPushButton::clicked, this, [this, id = b.id] { answer(id); });
        button_row->addWidget(button);
        if (i == style.default_button)
            button->setFocus();
    }

    auto* column = new QVBoxLayout(this);
    column->addLayout(message_row);
    column->addSpacing(8);
    column->addLayout(button_row);
    column->setSizeConstraint(QLayout::SetFixedSize);
}

QAbstractButton* WindowsMessageBox::button(int id) const
{
    for (QPushButton* b : findChildren<QPushButton*>()) {
        if (b->property("windowsId").toInt() == id)
            return b;
    }
    return nullptr;
}

void WindowsMessageBox::answer(int id)
{
    if (m_answered)
        return;
    // Set before the signal, so a slot that leads back here cannot answer twice.
    m_answered = true;
    emit answered(id);
    done(id);
}

void WindowsMessageBox::reject()
{
    // Esc: what Windows does, nothing where it does nothing.
    if (m_style.escape_answer)
        answer(*m_style.escape_answer);
}

void WindowsMessageBox::closeEvent(QCloseEvent* event)
{
    if (m_answered)
        return QDialog::closeEvent(event);
    // Kept open for now: reject() ends the box through answer(), or leaves it up when Esc has no
    // answer.
    event->ignore();
    reject();
}

}  // namespace terminal
