#pragma once
// A message box that behaves as the Windows one the server asks for: buttons in the
// Windows order, the default button of the style, and Esc or the close button answering
// only what Windows answers (Cancel where there is one, OK in an OK box, else nothing).

#include <QDialog>

#include "rtserver/client/message_box_style.h"

class QAbstractButton;

namespace terminal {

class WindowsMessageBox : public QDialog {
    Q_OBJECT
public:
    WindowsMessageBox(const QString& text, const QString& caption,
                      const rt::client::MessageBoxStyle& style, QWidget* parent);

    QString text() const { return m_text; }
    // The button that answers `id`; null when the box has none.
    QAbstractButton* button(int id) const;

signals:
    // A Windows button id, once.
    void answered(int id);

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void answer(int id);

    QString m_text;
    rt::client::MessageBoxStyle m_style;
    bool m_answered = false;
};

}  // namespace terminal
