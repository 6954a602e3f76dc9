/*
 * Places the command row and the result panes whenever one of the two watched panels is resized. A
 * resize of the command panel stretches the edit box; one of the panes panel divides its height
 * between the two panes. The stored height rules until a layout runs with the window visible; from
 * then on the panes' current heights are the input.
 */
#include "WindowLayout.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLineEdit>
#include <QRect>
#include <QSplitter>
#include <algorithm>

WindowLayout::WindowLayout(const Widgets& widgets) : m_w(widgets) {
    m_w.cmdPanel->installEventFilter(this);
    m_w.panesPanel->installEventFilter(this);
}

bool WindowLayout::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == m_w.cmdPanel)
            CmdPanelResize();
        else if (watched == m_w.panesPanel)
            LayoutPanes();
    }
    return false;
}

void WindowLayout::CmdPanelResize() {
    const int m = m_w.modeBtn->x();
    // The 7 margins below are 3 left of the edit box, 2 between it and the run button and 2 at the
    // right edge.
    const int left = m_w.modeBtn->width() + 3 * m;
    // Narrower than the buttons and margins: the edit box shrinks to nothing.
    const int width =
        std::max(0, m_w.cmdPanel->width() - m_w.modeBtn->width() - m_w.execBtn->width() - 7 * m);
    m_w.cmdline->setGeometry(left, m_w.cmdline->y(), width, m_w.cmdline->height());
    m_w.execBtn->move(left + width + 2 * m, m_w.execBtn->y());
}

void WindowLayout::Panel3CanResize() {
    m_outAbsorbs = m_w.stdOut->height() > m_w.stdErr->height();
}

void WindowLayout::LayoutPanes() {
    QSplitter* splitter = m_w.splitter;
    QRect area = m_w.panesPanel->rect();
    if (m_w.inputRow && !m_w.inputRow->isHidden()) {
        const int rowHeight = std::min(area.height() / 2, m_w.inputRow->sizeHint().height());
        area.setHeight(area.height() - rowHeight);
        m_w.inputRow->setGeometry(0, area.height(), area.width(), rowHeight);
    }
    const int total = area.height() - splitter->handleWidth();
    int outHeight;
    int errHeight;
    if (!m_panesLaidOut) {
        // The inner max keeps clamp's upper bound from falling below 1; with 400 to share, 71
        // gives 71 and 329.
        errHeight = std::clamp(m_initialPaneHeight, 1, std::max(1, total - 1));
        outHeight = std::max(1, total - errHeight);
        // The stored height holds until the window is on screen at its size.
        m_panesLaidOut = m_w.window->isVisible() && total > 2;
    } else {
        // Reads the heights left by the last layout, so it must run before setSizes; equal heights
        // let the error pane absorb.
        Panel3CanResize();
        if (m_outAbsorbs) {
            errHeight = std::clamp(m_w.stdErr->height(), 1, std::max(1, total - 1));
            outHeight = std::max(1, total - errHeight);
        } else {
            outHeight = std::clamp(m_w.stdOut->height(), 1, std::max(1, total - 1));
            errHeight = std::max(1, total - outHeight);
        }
    }
    (m_w.outer ? m_w.outer : splitter)->setGeometry(area);
    splitter->setSizes({outHeight, errHeight});
}
