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

void ArrivalView::SetShown(bool on) {
    if (m_switch->isChecked() != on) {
        m_switch->setChecked(on); // comes back here through toggled
        return;
    }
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
    const int64_t start = int64_t(m_pane->Bytes().size());
    m_pane->AppendBytes(bytes);
    const int64_t end = int64_t(m_pane->Bytes().size());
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
    kelvane::WalkArrivals(
        pieces, {out, err, {}},
        [this](ArrivalStream stream, std::string_view bytes) { Append(stream, bytes); });
}

void ArrivalView::TakeInput(std::string_view sent) {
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
    kelvane::WalkArrivals(
        m_log, {m_w.out->Bytes(), m_w.err->Bytes(), m_input},
        [this](ArrivalStream stream, std::string_view bytes) { Append(stream, bytes); });
}

bool ArrivalView::WriteSaveBytes(const kelvane::ContentSink& sink, kelvane::SavedBreaks breaks,
                                 QString* error) const {
    if (m_pane->IsEdited())
        return m_pane->WriteSaveBytes(sink, breaks, error);
    kelvane::WalkArrivals(m_log, {m_w.out->Bytes(), m_w.err->Bytes(), {}},
                          [&](ArrivalStream stream, std::string_view bytes) {
                              if (stream != ArrivalStream::Input)
                                  kelvane::WriteSavedBytes(bytes, breaks, sink);
                          });
    return true;
}
