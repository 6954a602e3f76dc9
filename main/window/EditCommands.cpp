/*
 * Wires each edit action and its pop-up twin to one slot, and works out the target when that slot
 * runs, from the control that has the focus in the window. Clear and font are the exceptions: they
 * act whatever has the focus. A search either ends inside StartFind or runs on, and in that case
 * m_stopFind stays enabled until the pane signals an end or a cancel. FindRunning and FindStatus
 * keep the window's Stop key and status bar in step with it. The settings and the find dialog may
 * be absent at any time, so they are tested at each use.
 */
#include "EditCommands.h"

#include "FndDlg.h"
#include "Messages.h"
#include "NarrowText.h"

#include "KelvaneRegs.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <functional>

namespace {

// The font dialog offers no effects: underline and strike-out are no choice here.
void HideEffects(QFontDialog* dialog) {
    // The effects box is recognised by the check boxes inside it, not by its title, which Qt may
    // translate. If nothing matches, nothing is hidden.
    for (QGroupBox* box : dialog->findChildren<QGroupBox*>()) {
        if (!box->findChildren<QCheckBox*>().isEmpty())
            box->hide();
    }
}

// The face, style and size that font is drawn with.
QFont ResolvedFont(const QFont& font) {
    // QFont holds what was asked for, QFontInfo what the system matched to it; the two differ when
    // a face is not installed.
    const QFontInfo info(font);
    QFont resolved(info.family());
    resolved.setStyleName(info.styleName());
    resolved.setPointSizeF(info.pointSizeF());
    return resolved;
}

bool SameFace(const QFont& a, const QFont& b) {
    // Sizes are floating point, so they are compared with a relative tolerance: 10 and 10.5
    // differ, rounding noise does not. Underline and strike-out are not compared.
    return a.family() == b.family() && a.styleName() == b.styleName() &&
           qFuzzyCompare(a.pointSizeF(), b.pointSizeF());
}

} // namespace

// reg and forms are kept as references to the window's own members. Both are still empty when this
// runs, so nothing here may use them.
EditCommands::EditCommands(const Widgets& widgets, const std::unique_ptr<TKelvaneReg>& reg,
                           const KelvaneForms& forms)
    : m_w(widgets), m_reg(reg), m_forms(forms) {
    m_areaPopup = new QMenu(m_w.window);
    m_areaPopup->setObjectName(QStringLiteral("AreaPopup"));
    m_areaPopup->addAction(m_w.undo.twin);
    m_areaPopup->addSeparator();
    m_areaPopup->addActions({m_w.cut.twin, m_w.copy.twin, m_w.paste.twin});
    m_areaPopup->addSeparator();
    m_areaPopup->addActions({m_w.selectAll.twin, m_w.clear.twin});
    m_areaPopup->addSeparator();
    m_areaPopup->addActions({m_w.find.twin, m_w.findNext.twin});
    for (OutputPane* pane : m_w.panes.All())
        connect(pane, &OutputPane::contextMenuRequested, this,
                [this](const QPoint& globalPos) { m_areaPopup->popup(globalPos); });

    connect(m_w.editMenu, &QMenu::aboutToShow, this, &EditCommands::EditItemClick);
    connect(m_areaPopup, &QMenu::aboutToShow, this, &EditCommands::AreaPopupPopup);
    using Handler = void (EditCommands::*)();
    // One row per command keeps the menu action and its twin on the same slot; a new command needs
    // a row here and a pair in Widgets.
    const struct {
        ItemPair items;
        Handler handler;
    } editItems[] = {
        {m_w.undo, &EditCommands::aUndoItemClick},
        {m_w.cut, &EditCommands::aCutItemClick},
        {m_w.copy, &EditCommands::aCopyItemClick},
        {m_w.paste, &EditCommands::aPasteItemClick},
        {m_w.selectAll, &EditCommands::aSelectAllItemClick},
        {m_w.clear, &EditCommands::aClearItemClick},
        {m_w.find, &EditCommands::aFindItemClick},
        {m_w.findNext, &EditCommands::aFindNextItemClick},
    };
    for (const auto& e : editItems) {
        connect(e.items.item, &QAction::triggered, this, e.handler);
        connect(e.items.twin, &QAction::triggered, this, e.handler);
    }
    connect(m_w.fontItem, &QAction::triggered, this, &EditCommands::FontItemClick);

    // A search that runs on: its progress, its end, and Esc to stop it.
    m_stopFind = new QShortcut(QKeySequence(Qt::Key_Escape), m_w.window);
    // Esc is also the Stop item's key. Qt activates neither of two enabled shortcuts that share a
    // key in one window, so this one is on only while a search runs, and FindRunning makes the
    // window take the key off the Stop item meanwhile.
    m_stopFind->setContext(Qt::WindowShortcut);
    m_stopFind->setEnabled(false);
    for (OutputPane* pane : m_w.panes.All()) {
        connect(pane, &OutputPane::findProgress, this, [this](int percent) {
            Q_EMIT FindStatus(QStringLiteral("検索中 %1%（Esc で中止）").arg(percent));
        });
        connect(pane, &OutputPane::findFinished, this,
                [this, pane](bool found) { FindEnded(pane, found); });
        connect(pane, &OutputPane::findCancelled, this, [this] {
            m_stopFind->setEnabled(false);
            Q_EMIT FindRunning(false);
            Q_EMIT FindStatus(QStringLiteral("検索を中止しました"));
        });
        // Esc goes to every pane, so there is no need to remember which one is searching.
        connect(m_stopFind, &QShortcut::activated, pane, &OutputPane::CancelFind);
    }

    // The encoding items: one choice, shown for the pane with the focus.
    m_encodingGroup = new QActionGroup(this);
    const struct {
        QAction* item;
        PaneEncoding encoding;
    } encodings[] = {
        {m_w.encAuto, PaneEncoding::Auto},
        {m_w.encUtf8, PaneEncoding::Utf8},
        {m_w.encShiftJis, PaneEncoding::ShiftJis},
        {m_w.encEucJp, PaneEncoding::EucJp},
    };
    for (const auto& e : encodings) {
        // The enum value travels in the action's data; EncodingItemClick casts it back and
        // UpdateEncodingChecks compares against it.
        e.item->setData(int(e.encoding));
        m_encodingGroup->addAction(e.item);
    }
    // The group's triggered signal comes from a user's choice, not from setChecked, so
    // UpdateEncodingChecks can move the check mark without setting an encoding again.
    connect(m_encodingGroup, &QActionGroup::triggered, this, &EditCommands::EncodingItemClick);
    connect(qApp, &QApplication::focusChanged, this, &EditCommands::UpdateEncodingChecks);
    UpdateEncodingChecks();
}

// ---- editing -------------------------------------------------------------

QWidget* EditCommands::ActiveControl() const {
    // The window's focus widget, unlike the application's, still names the command line or pane
    // while another window, such as the find dialog, is active.
    return m_w.window->focusWidget();
}

// Applies an edit command to the control with the focus when it is the
// command line or a pane.
template <typename LineOp, typename PaneOp>
void EditCommands::ApplyToControl(LineOp lineOp, PaneOp paneOp) {
    QWidget* target = ActiveControl();
    if (target == m_w.cmdline)
        std::invoke(lineOp, m_w.cmdline);
    else if (OutputPane* pane = m_w.panes.Holding(target))
        std::invoke(paneOp, pane);
}

void EditCommands::SetEditEnabling(QAction* undo, QAction* cut, QAction* copy, QAction* paste,
                                   QAction* find, QAction* findNext) {
    QWidget* target = ActiveControl();
    // All flags start false, so with the focus on a button, for example, all six actions end up
    // disabled.
    bool canUndo = false;
    bool hasSelection = false;
    bool isEdit = false;
    bool isPane = false;
    if (target == m_w.cmdline) {
        canUndo = m_w.cmdline->isUndoAvailable();
        hasSelection = m_w.cmdline->hasSelectedText();
        isEdit = true;
    } else if (OutputPane* pane = m_w.panes.Holding(target)) {
        canUndo = pane->CanUndo();
        hasSelection = pane->HasSelection();
        isEdit = true;
        isPane = true;
    }
    undo->setEnabled(canUndo);
    cut->setEnabled(hasSelection);
    copy->setEnabled(hasSelection);
    // A clipboard holding only an image gives an empty text, so paste stays disabled for it.
    paste->setEnabled(isEdit && !QGuiApplication::clipboard()->text().isEmpty());
    find->setEnabled(isPane);
    findNext->setEnabled(isPane);
}

void EditCommands::EditItemClick() {
    SetEditEnabling(m_w.undo.item, m_w.cut.item, m_w.copy.item, m_w.paste.item, m_w.find.item,
                    m_w.findNext.item);
    UpdateEncodingChecks();
}

void EditCommands::AreaPopupPopup() {
    SetEditEnabling(m_w.undo.twin, m_w.cut.twin, m_w.copy.twin, m_w.paste.twin, m_w.find.twin,
                    m_w.findNext.twin);
}

void EditCommands::aUndoItemClick() {
    ApplyToControl(&QLineEdit::undo, &OutputPane::undo);
}

void EditCommands::aCutItemClick() {
    ApplyToControl(&QLineEdit::cut, &OutputPane::cut);
}

void EditCommands::aCopyItemClick() {
    ApplyToControl(&QLineEdit::copy, &OutputPane::copy);
}

void EditCommands::aPasteItemClick() {
    ApplyToControl(&QLineEdit::paste, &OutputPane::paste);
}

void EditCommands::aSelectAllItemClick() {
    ApplyToControl(&QLineEdit::selectAll, &OutputPane::selectAll);
}

void EditCommands::aClearItemClick() {
    m_w.cmdline->clear();
    // The collected bytes go with the text, so an emptied pane saves nothing.
    m_w.panes.out->Clear();
    m_w.panes.err->Clear();
    // Sent last, so that the window resets its counts, problems and arrival view, and restores the
    // mode, once the line and both panes are already empty.
    Q_EMIT Cleared();
}

// ---- encoding --------------------------------------------------------------

OutputPane* EditCommands::EncodingPane() const {
    return m_w.panes.HoldingOrOut(ActiveControl());
}

void EditCommands::UpdateEncodingChecks() {
    const int encoding = int(EncodingPane()->Encoding());
    for (QAction* item : m_encodingGroup->actions())
        if (item->data().toInt() == encoding)
            item->setChecked(true);
}

// Takes effect at once on what the pane shows (and on how an edited pane saves).
void EditCommands::EncodingItemClick(QAction* item) {
    EncodingPane()->SetEncoding(PaneEncoding(item->data().toInt()));
    UpdateEncodingChecks();
}

// ---- find ----------------------------------------------------------------

void EditCommands::aFindItemClick() {
    // Accepting the dialog searches at once; the dialog object stays, so a later find next reads
    // the same text from it.
    if (m_forms.FindDlg && m_forms.FindDlg->exec() == QDialog::Accepted)
        aFindNextItemClick();
}

void EditCommands::aFindNextItemClick() {
    const QString needle = m_forms.FindDlg ? m_forms.FindDlg->SearchText() : QString();
    // Covers both an empty search text and a find dialog that has not been handed over yet.
    if (needle.isEmpty()) {
        MessageBeep(BeepType::Exclamation);
        return;
    }
    OutputPane* pane = m_w.panes.Holding(ActiveControl());
    if (!pane)
        return;
    // Old searches are cancelled before the new one starts; a cancel handled after it would switch
    // Esc off and report the new search as stopped.
    for (OutputPane* each : m_w.panes.All())
        each->CancelFind();
    // Kept because a search that runs on reports its end later, when the dialog may already hold
    // another text.
    m_findText = needle;
    switch (pane->StartFind(needle)) {
    case OutputPane::FindOutcome::Running:
        m_stopFind->setEnabled(true);
        Q_EMIT FindRunning(true);
        Q_EMIT FindStatus(QString());
        break;
    case OutputPane::FindOutcome::Found:
        FindEnded(pane, true);
        break;
    case OutputPane::FindOutcome::NotFound:
        FindEnded(pane, false);
        break;
    }
}

void EditCommands::FindEnded(OutputPane* pane, bool found) {
    // The shortcut's state tells whether a search was running on. A search that ended inside
    // StartFind never announced FindRunning(true), so no false is sent for it.
    if (m_stopFind->isEnabled()) {
        m_stopFind->setEnabled(false);
        Q_EMIT FindRunning(false);
    }
    if (!found) {
        MessageBeep(BeepType::Exclamation);
        Q_EMIT FindStatus(QStringLiteral("見つかりません:「%1」").arg(m_findText));
        return;
    }
    Q_EMIT FindStatus(QString());
    // The caret goes to the match, in view, and nothing stays selected.
    pane->setFocus();
    pane->CollapseSelection();
}

// ---- font ----------------------------------------------------------------

void EditCommands::FontItemClick() {
    // The dialog lists real faces and styles only: it opens on the face and
    // style the panes are drawn with (a stand-in for a Windows face name).
    const QFont current = ResolvedFont(m_w.panes.out->font());
    if (!FontDlg) {
        FontDlg = new QFontDialog(current, m_w.window);
        FontDlg->setObjectName(QStringLiteral("FontDlg"));
        // HideEffects can only find the group boxes in Qt's own dialog; a native one has no such
        // child widgets.
        FontDlg->setOption(QFontDialog::DontUseNativeDialog);
        HideEffects(FontDlg);
    }
    // The dialog is built once and reused, so it is set to the panes' present font each time it
    // opens.
    FontDlg->setCurrentFont(current);
    if (FontDlg->exec() != QDialog::Accepted)
        return;
    QFont font = FontDlg->selectedFont();
    if (SameFace(ResolvedFont(font), current))
        return; // nothing was changed
    font.setUnderline(false);
    font.setStrikeOut(false);
    for (OutputPane* pane : m_w.panes.All())
        pane->setFont(font);
    // Null before the window's FormCreate and again after FormClose, which saves and releases the
    // settings.
    if (m_reg) {
        // The style is not kept: bold or italic lasts until the program ends.
        m_reg->FontName = ToNarrow(font.family());
        // A font sized in pixels has a pointSize of -1, so the size comes from QFontInfo: 16
        // pixels at 96 dpi give 12 points. If that is not positive either, the stored size stays.
        const int points = font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
        if (points > 0)
            m_reg->FontSize = points;
    }
    m_w.panes.out->CollapseSelection();
}
