/*
 * Offers a line whose text goes to the running command through the run controller. The switch is
 * only read through Wanted; RunStarted then shows the row if the controller reports its input
 * open, and RunEnded hides it. Ctrl+D and the controller's own signal both end in InputClosed,
 * which may therefore run twice in a run and only sets the same state again.
 */
#include "CommandInput.h"

#include "Messages.h"
#include "NarrowText.h"
#include "RunController.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <string>

CommandInput::CommandInput(const Widgets& widgets, RunController* runner)
    : m_w(widgets), m_runner(runner) {
    m_switch = new QAction(QStringLiteral("実行中に入力を送る(&I)"), m_w.menu);
    m_switch->setObjectName(QStringLiteral("InputItem"));
    m_switch->setCheckable(true);
    m_w.menu->insertAction(m_w.before, m_switch);

    m_row = new QWidget(m_w.panesPanel);
    m_row->setObjectName(QStringLiteral("InputRow"));
    auto* layout = new QHBoxLayout(m_row);
    layout->setContentsMargins(2, 2, 2, 2);
    m_label = new QLabel(QStringLiteral("入力(&N):"), m_row);
    m_line = new QLineEdit(m_row);
    m_line->setObjectName(QStringLiteral("InputLine"));
    m_line->setAccessibleName(QStringLiteral("コマンドへの入力"));
    m_line->setPlaceholderText(QStringLiteral("Enter で送信、Ctrl+D で入力を閉じる"));
    m_label->setBuddy(m_line);
    layout->addWidget(m_label);
    layout->addWidget(m_line, 1);
    m_row->hide();

    connect(m_line, &QLineEdit::returnPressed, this, &CommandInput::SendLine);
    m_line->installEventFilter(this);
    connect(m_runner, &RunController::InputClosed, this, &CommandInput::InputClosed);
}

// Ctrl+D in the line ends the input, as at a terminal.
bool CommandInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_line && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_D && key->modifiers() == Qt::ControlModifier) {
            CloseInput();
            return true;
        }
    }
    return false;
}

bool CommandInput::Wanted() const {
    return m_switch->isChecked();
}

void CommandInput::RunStarted() {
    if (!m_runner->InputOpen())
        return;
    m_line->clear();
    // Undoes what InputClosed left from an earlier run; the line must be enabled and shown before
    // it can take the focus.
    m_line->setEnabled(true);
    m_line->setPlaceholderText(QStringLiteral("Enter で送信、Ctrl+D で入力を閉じる"));
    m_row->show();
    emit rowToggled();
    m_line->setFocus();
}

void CommandInput::RunEnded() {
    // A run without open input never showed the row, so no new layout is asked for.
    if (m_row->isHidden())
        return;
    m_row->hide();
    emit rowToggled();
}

// The line as typed, in the system's narrow encoding, and a line break.
void CommandInput::SendLine() {
    if (!m_runner->InputOpen()) {
        MessageBeep(BeepType::Exclamation);
        return;
    }
    // An empty line is sent too, as a single line break; "abc" gives four bytes.
    const std::string bytes = ToNarrow(m_line->text()) + "\n";
    // When refused, the text stays in the line and Sent is not emitted, so nothing unsent is shown
    // as input.
    if (!m_runner->SendInput(bytes)) {
        ShowMessage(QStringLiteral("コマンドが入力を読まないため、これ以上送れません。"));
        return;
    }
    m_line->clear();
    // The signal carries a view of the local bytes: a receiver must copy what it keeps, and a
    // queued connection would read freed memory.
    emit Sent(bytes);
}

// The line takes nothing more at once, even while what was sent still waits
// for the command to read it.
void CommandInput::CloseInput() {
    m_runner->CloseInput();
    InputClosed();
}

void CommandInput::InputClosed() {
    m_line->clear();
    m_line->setPlaceholderText(QStringLiteral("入力は閉じられました"));
    m_line->setEnabled(false);
}
