/*
 * Records the order in which output, errors and sent input came, and fills a third pane from it.
 * Take and TakeInput add to m_log whether the view is shown or not, and feed the pane only while
 * the switch is checked. Opening the view replays the log through Walk, which reads the bytes back
 * from the two result panes, so those panes and m_log must cover the same bytes and be emptied
 * together.
 */
#include "ArrivalView.h"

#include "Messages.h"
#include "OutputPane.h"
#include "PaneAccessible.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <algorithm>
#include <new>

using kelvane::ArrivalStream;

ArrivalView::ArrivalView(const Widgets& widgets) : m_w(widgets) {
    m_split = new QSplitter(Qt::Horizontal, m_w.panesPanel);
    m_split->setObjectName(QStringLiteral("ArrivalSplit"));
    m_split->setChildrenCollapsible(false);
    // Copied before addWidget takes the old splitter out of the panel, so the new one stands where
    // it stood.
    m_split->setGeometry(m_w.splitter->geometry());
    m_split->addWidget(m_w.splitter);
    m_pane = new OutputPane(m_split);
    m_pane->setObjectName(QStringLiteral("ArrivalPane"));
    MakePaneAccessible(m_pane, QStringLiteral("arrival"), QStringLiteral("到着順"));
    m_pane->setFont(m_w.out->font());
    m_split->addWidget(m_pane);
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 1);
    m_pane->hide();
    m_split->show();

    m_switch = new QAction(QStringLiteral("到着順の表示(&V)"), m_w.menu);
    m_switch->setObjectName(QStringLiteral("ArrivalItem"));
    m_switch->setCheckable(true);
    m_switch->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+A")));
    m_switch->setShortcutContext(Qt::WindowShortcut);
    m_w.menu->addSeparator();
    m_w.menu->addAction(m_switch);
    connect(m_switch, &QAction::toggled, this, &ArrivalView::SetShown);
}

bool ArrivalView::IsShown() const {
    return m_switch->isChecked();
}

// The menu item holds the state: a call that differs from it only flips the item, and the nested
// call made by toggled does the work.
void ArrivalView::SetShown(bool on) {
    if (m_switch->isChecked() != on) {
        m_switch->setChecked(on); // comes back here through toggled
        return;
    }
    // Asked relative to m_split, so a hidden window does not matter. After a failed Rebuild the
    // unchecking ends here, without shownChanged.
    if (on == m_pane->isVisibleTo(m_split))
        return;
    if (on) {
        try {
            Rebuild();
        } catch (const std::bad_alloc&) {
            m_pane->Clear();
            m_switch->setChecked(false);
            ShowMessage(QStringLiteral("メモリが足りないため、到着順を表示できません。"));
            return;
        }
        m_pane->setFont(m_w.out->font());
        m_pane->show();
        // At least 2, so each side gets a pixel; an odd width gives the view the spare one: 801
        // becomes 400 and 401.
        const int width = std::max(2, m_split->width() - m_split->handleWidth());
        m_split->setSizes({width / 2, width - width / 2});
    } else {
        if (m_pane->hasFocus() || (m_pane->Editor() && m_pane->Editor()->hasFocus()))
            m_w.out->setFocus();
        m_pane->hide();
        m_pane->Clear(); // its copy of the output is not kept while hidden
    }
    emit shownChanged(on);
}

void ArrivalView::Append(ArrivalStream stream, std::string_view bytes) {
    // The counts before and after the append are the range to tint; standard output keeps the
    // pane's own colour.
    const int64_t start = m_pane->ByteCount();
    m_pane->AppendBytes(bytes);
    const int64_t end = m_pane->ByteCount();
    if (stream == ArrivalStream::Err)
        m_pane->TintBytes(start, end, kErrColour);
    else if (stream == ArrivalStream::Input)
        m_pane->TintBytes(start, end, kInputColour);
}

void ArrivalView::Take(std::string_view out, std::string_view err,
                       const kelvane::ArrivalLog& pieces) {
    m_log.Append(pieces);
    if (!IsShown())
        return;
    // Only the new pieces are walked; the input's bytes are empty here because TakeInput adds
    // those itself.
    kelvane::WalkArrivals(
        pieces, {out, err, {}},
        [this](ArrivalStream stream, std::string_view bytes) { Append(stream, bytes); });
}

void ArrivalView::TakeInput(std::string_view sent) {
    // The log and m_input must grow by the same size, as Walk cuts m_input by the log's ranges.
    m_log.Add(ArrivalStream::Input, sent.size());
    m_input.append(sent);
    if (IsShown())
        Append(ArrivalStream::Input, sent);
}

void ArrivalView::Clear() {
    m_log.clear();
    m_input.clear();
    m_pane->Clear();
}

// The view anew from the run's order over what the two panes collected.
void ArrivalView::Rebuild() {
    m_pane->Clear();
    Walk(true, [this](ArrivalStream stream, std::string_view bytes) { Append(stream, bytes); });
}

// The run's pieces in order, read from the panes a stretch at a time (their bytes may be in a
// file, larger than memory); what was sent to the command too when withInput.
void ArrivalView::Walk(bool withInput,
                       const std::function<void(ArrivalStream, std::string_view)>& sink) const {
    // The order follows the values of ArrivalStream, which index panes below; a size of 0 leaves
    // the sent input out.
    const OutputPane* panes[2] = {m_w.out, m_w.err};
    const uint64_t sizes[3] = {uint64_t(m_w.out->ByteCount()), uint64_t(m_w.err->ByteCount()),
                               withInput ? uint64_t(m_input.size()) : 0};
    kelvane::WalkArrivalRanges(m_log, sizes, [&](ArrivalStream stream, uint64_t from, uint64_t to) {
        if (stream == ArrivalStream::Input) {
            sink(stream, std::string_view(m_input).substr(size_t(from), size_t(to - from)));
            return;
        }
        panes[int(stream)]->ReadBytes(int64_t(from), int64_t(to),
                                      [&](std::string_view bytes) { sink(stream, bytes); });
    });
}

bool ArrivalView::WriteSaveBytes(const kelvane::ContentSink& sink, kelvane::SavedBreaks breaks,
                                 QString* error) const {
    // Edited text no longer matches the log, so the pane writes it; only this path can return
    // false.
    if (m_pane->IsEdited())
        return m_pane->WriteSaveBytes(sink, breaks, error);
    // A CR LF split between two pieces is one line break, as the view shows it.
    bool afterCr = false;
    Walk(false, [&](ArrivalStream, std::string_view bytes) {
        // For "a\r" then "\nb" the LF is dropped, as the CR was already written as the break;
        // AsCollected keeps both bytes.
        if (breaks != kelvane::SavedBreaks::AsCollected && afterCr && bytes.front() == '\n')
            bytes.remove_prefix(1);
        if (!bytes.empty()) {
            afterCr = bytes.back() == '\r';
            kelvane::WriteSavedBytes(bytes, breaks, sink);
        }
    });
    return true;
}
