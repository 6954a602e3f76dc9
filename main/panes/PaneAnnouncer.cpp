/*
 * Turns a pane's signals into accessibility events on two single-shot timers, so a burst of
 * appends or caret moves costs one pass. A signal only starts a timer; the text is read when it
 * fires, and compared with the generation, length, selection and caret remembered from the last
 * pass. Growth within one generation goes out as an insertion, anything else as a replacement.
 * Both passes share the generation and length, so whichever first sees replaced text announces it.
 */
#include "PaneAnnouncer.h"

#include "OutputPane.h"
#include "PaneAccessible.h"

#include <QTimer>
#include <algorithm>

namespace {
// One sink for every announcer in the process.
PaneAnnouncer::Sink announcementSink = nullptr;
} // namespace

void PaneAnnouncer::SetSink(Sink sink) {
    announcementSink = sink;
}

bool PaneAnnouncer::Listening() {
    return announcementSink || QAccessible::isActive();
}

// The callers' events live on their stack, so a sink must not keep the pointer after it returns.
void PaneAnnouncer::Send(QAccessibleEvent* event) {
    if (announcementSink)
        announcementSink(event);
    else
        QAccessible::updateAccessibility(event);
}

PaneAnnouncer::PaneAnnouncer(OutputPane* pane)
    : QObject(pane), m_pane(pane), m_textTimer(new QTimer(this)), m_caretTimer(new QTimer(this)) {
    m_textTimer->setSingleShot(true);
    m_textTimer->setInterval(kAnnounceMs);
    m_caretTimer->setSingleShot(true);
    m_caretTimer->setInterval(0); // a drag moves the caret many times: one event
    connect(m_textTimer, &QTimer::timeout, this, &PaneAnnouncer::AnnounceText);
    connect(m_caretTimer, &QTimer::timeout, this, &PaneAnnouncer::AnnounceCaret);
    // A running timer is not restarted: steady output would otherwise postpone the announcement
    // for as long as it lasts.
    connect(pane, &OutputPane::textAppended, this, [this] {
        if (Listening() && !m_textTimer->isActive())
            m_textTimer->start();
    });
    connect(pane, &OutputPane::caretMoved, this, [this] {
        if (Listening() && !m_caretTimer->isActive())
            m_caretTimer->start();
    });
}

void PaneAnnouncer::AnnounceText() {
    // An edited pane's editor announces its own changes.
    if (m_pane->IsEdited())
        return;
    auto* pane = static_cast<PaneAccessible*>(QAccessible::queryAccessibleInterface(m_pane));
    if (!pane)
        return;
    const int count = pane->characterCount();
    if (pane->Generation() != m_generation || count < m_count) {
        AnnounceReplaced(pane, count);
    } else if (count > m_count) {
        // With m_count 100 and count 10000, units 100 to 4195 are announced; m_count then becomes
        // 10000, so the rest is skipped, not sent later.
        QAccessibleTextInsertEvent event(
            m_pane, m_count, pane->text(m_count, std::min(count, m_count + kAnnounceUnits)));
        Send(&event);
    }
    m_count = count;
}

// The text was replaced (a new run, another encoding, another stretch of a
// very long text).
void PaneAnnouncer::AnnounceReplaced(PaneAccessible* pane, int count) {
    // Generation and length are both stored here because AnnounceCaret calls this too: a text
    // timer still pending then finds nothing new and does not repeat the text.
    m_generation = pane->Generation();
    QAccessibleTextUpdateEvent event(m_pane, 0, QString(),
                                     pane->text(0, std::min(count, kAnnounceUnits)));
    Send(&event);
    m_count = count;
}

void PaneAnnouncer::AnnounceCaret() {
    if (m_pane->IsEdited())
        return;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(m_pane);
    QAccessibleTextInterface* text = iface ? iface->textInterface() : nullptr;
    if (!text)
        return;
    int a = 0;
    int b = 0;
    text->selection(0, &a, &b);
    const int caret = text->cursorPosition();
    // The caret took the stretch served of a very long text along.
    auto* pane = static_cast<PaneAccessible*>(iface);
    // Replaced text goes out before the selection and caret, whose offsets count in the new text.
    if (pane->Generation() != m_generation)
        AnnounceReplaced(pane, pane->characterCount());
    if (a != m_selA || b != m_selB) {
        m_selA = a;
        m_selB = b;
        QAccessibleTextSelectionEvent event(m_pane, a, b);
        // The event's constructor puts the cursor at the selection's end; after a backward drag
        // over 5 to 12 the caret is at 5.
        event.setCursorPosition(caret);
        Send(&event);
    }
    // m_caret starts at -1, so even a first caret at 0 is announced.
    if (caret != m_caret) {
        m_caret = caret;
        QAccessibleTextCursorEvent event(m_pane, caret);
        Send(&event);
    }
}
