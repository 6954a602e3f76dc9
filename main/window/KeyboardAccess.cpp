#include "KeyboardAccess.h"

#include "OutputPane.h"
#include "PaneAccessible.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>

KeyboardAccess::KeyboardAccess(const Widgets& widgets) : QObject(widgets.window), m_w(widgets) {
    MakePaneAccessible(m_w.stdOut, QStringLiteral("stdout"), QStringLiteral("標準出力"));
    MakePaneAccessible(m_w.stdErr, QStringLiteral("stderr"), QStringLiteral("標準エラー"));
    m_w.cmdline->setAccessibleName(QStringLiteral("コマンドライン"));
    // The mode buttons are named by the mode they show; the one shown takes
    // the focus by Tab, and Space switches the mode.
    m_w.blueBtn->setAccessibleName(QStringLiteral("コマンドモード"));
    m_w.yellowBtn->setAccessibleName(QStringLiteral("編集モード"));
    m_w.execBtn->setAccessibleName(QStringLiteral("実行"));

    // Tab goes command line, 実行, stdout, stderr (the window's own order,
    // and the command line has the focus first), then the mode button, which
    // stands before the command line: round to it again.
    QWidget::setTabOrder(m_w.cmdline, m_w.execBtn);
    QWidget::setTabOrder(m_w.execBtn, m_w.stdOut);
    // An edited pane's editor takes the pane's place.
    QWidget::setTabOrder(m_w.stdOut, m_w.stdOut->Editor());
    QWidget::setTabOrder(m_w.stdOut->Editor(), m_w.stdErr);
    QWidget::setTabOrder(m_w.stdErr, m_w.stdErr->Editor());
    QWidget::setTabOrder(m_w.stdErr->Editor(), m_w.blueBtn);
    QWidget::setTabOrder(m_w.blueBtn, m_w.yellowBtn);

    const auto bind = [this](const QKeySequence& keys, auto slot) {
        auto* shortcut = new QShortcut(keys, m_w.window);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, slot);
    };
    bind(QKeySequence(Qt::CTRL | Qt::Key_L), [this] { FocusCommandLine(); });
    bind(QKeySequence(Qt::Key_F6), [this] { CycleFocus(true); });
    bind(QKeySequence(Qt::SHIFT | Qt::Key_F6), [this] { CycleFocus(false); });
}

void KeyboardAccess::FocusCommandLine() {
    m_w.cmdline->setFocus(Qt::ShortcutFocusReason);
    m_w.cmdline->selectAll();
}

void KeyboardAccess::CycleFocus(bool forward) {
    // The arrival view and the input line join the ring while they are shown.
    QList<QWidget*> ring{m_w.cmdline, m_w.stdOut, m_w.stdErr};
    for (QWidget* extra : m_w.extra)
        if (extra && extra->isVisible() && extra->isEnabled())
            ring.append(extra);
    // Where the focus is: a pane (or its editor), else the command panel.
    const QWidget* focus = m_w.window->focusWidget();
    qsizetype at = 0;
    for (qsizetype i = 1; i < ring.size(); ++i)
        if (focus && (focus == ring[i] || ring[i]->isAncestorOf(focus)))
            at = i;
    QWidget* next = ring[(at + (forward ? 1 : ring.size() - 1)) % ring.size()];
    // Tab reasons make the style show the focus as it does for Tab.
    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}
