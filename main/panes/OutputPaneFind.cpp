// Find next in an output pane: over the shown bytes on a worker thread
// (PaneSearch), polled from the UI thread so that the window keeps turning;
// an edited pane searches its document at once.
#include "OutputPane.h"
#include "TextSearch.h"

#include <QPlainTextEdit>
#include <QTimer>
#include <chrono>

namespace {

// A search that ends within this is answered at once, without a round of
// the event loop.
constexpr int kAtOnceMs = 15;
// Progress shows from this on.
constexpr int kProgressAfterMs = 500;
constexpr int kPollMs = 40;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::u16string_view U16(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())};
}

} // namespace

bool OutputPane::FindInEditor(const QString& needle) {
    QTextCursor cursor = m_editor->textCursor();
    const QString text = m_editor->document()->toPlainText();
    const auto match = kelvane::FindNext(U16(text), size_t(cursor.selectionStart()), U16(needle));
    if (!match)
        return false;
    cursor.setPosition(int(*match));
    cursor.setPosition(int(*match) + int(needle.size()), QTextCursor::KeepAnchor);
    m_editor->setTextCursor(cursor);
    return true;
}

OutputPane::FindOutcome OutputPane::StartFind(const QString& needle) {
    CancelFind();
    if (!m_findPoll) {
        m_findPoll = new QTimer(this);
        m_findPoll->setInterval(kPollMs);
        connect(m_findPoll, &QTimer::timeout, this, &OutputPane::PollFind);
    }
    if (needle.isEmpty())
        return FindOutcome::NotFound;
    if (m_edited)
        return FindInEditor(needle) ? FindOutcome::Found : FindOutcome::NotFound;
    m_highlight =
        std::make_shared<const PaneMatcher>(needle.toStdU32String(), m_decoder->charset());
    viewport()->update();
    m_findStarted = NowMs();
    m_find = std::make_unique<PaneSearchJob>(m_highlight, Window(), ShownSize(), SelectionStart());
    if (m_find->WaitFor(kAtOnceMs))
        return FinishFind() ? FindOutcome::Found : FindOutcome::NotFound;
    m_findPoll->start();
    return FindOutcome::Running;
}

bool OutputPane::FindNext(const QString& needle) {
    const FindOutcome outcome = StartFind(needle);
    if (outcome != FindOutcome::Running)
        return outcome == FindOutcome::Found;
    m_findPoll->stop();
    m_find->WaitFor(INT_MAX);
    return FinishFind();
}

void OutputPane::PollFind() {
    if (!m_find) {
        m_findPoll->stop();
        return;
    }
    if (m_find->Finished()) {
        m_findPoll->stop();
        Q_EMIT findFinished(FinishFind());
        return;
    }
    if (NowMs() - m_findStarted >= kProgressAfterMs)
        Q_EMIT findProgress(m_find->Percent());
}

// Takes the ended search's match: selected and scrolled into view.
bool OutputPane::FinishFind() {
    const std::optional<ByteMatch> match = m_find->Result();
    m_find.reset();
    if (!match)
        return false;
    SetSelection(match->start, match->end);
    EnsureVisible(match->end);
    EnsureVisible(match->start);
    return true;
}

void OutputPane::CancelFind() {
    if (!m_find)
        return;
    m_findPoll->stop();
    m_find.reset(); // stops the worker and waits for it
    Q_EMIT findCancelled();
}
