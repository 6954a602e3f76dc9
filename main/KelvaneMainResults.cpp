// The main window's result commands: the Edit menu and its pop-up twins,
// find, font, tag jump and stepping through messages, saving and printing
// the panes.
#include "KelvaneMain.h"

#include "FndDlg.h"
#include "KelvaneRegs.h"
#include "Messages.h"
#include "OutputPane.h"
#include "PrintChannel.h"
#include "PrtForm.h"
#include "SetEditor.h"
#include "onprt.h"
#include "ui_KelvaneMain.h"
#include "ui_SetEditor.h"

#include "ResultFile.h"
#include "Runner.h"
#include "TagJump.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <exception>
#include <functional>
#include <string_view>

namespace {

// Applies an edit command to target when it is the command line or a pane.
template <typename LineOp, typename PaneOp>
void ApplyToControl(QWidget* target, QLineEdit* cmdline, OutputPane* pane, LineOp lineOp,
                    PaneOp paneOp) {
    if (target == cmdline)
        std::invoke(lineOp, cmdline);
    else if (pane)
        std::invoke(paneOp, pane);
}

kelvane::TagLineKind LineKind(const QString& line) {
    return kelvane::ParseTagLine(line.toLocal8Bit().toStdString()).kind;
}

// Hands double-clicks in a pane (or its edited document) to the window before
// the pane's own word selection.
class DoubleClickFilter final : public QObject {
public:
    DoubleClickFilter(OutputPane* pane, std::function<bool(OutputPane*, QPoint)> handler)
        : QObject(pane), m_pane(pane), m_handler(std::move(handler)) {
        pane->viewport()->installEventFilter(this);
        pane->Editor()->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonDblClick)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        return mouse->button() == Qt::LeftButton &&
               m_handler(m_pane, mouse->globalPosition().toPoint());
    }

private:
    OutputPane* m_pane;
    std::function<bool(OutputPane*, QPoint)> m_handler;
};

// The font dialog offers no effects: underline and strike-out are no choice here.
void HideEffects(QFontDialog* dialog) {
    for (QGroupBox* box : dialog->findChildren<QGroupBox*>()) {
        if (!box->findChildren<QCheckBox*>().isEmpty())
            box->hide();
    }
}

// The face, style and size that font is drawn with.
QFont ResolvedFont(const QFont& font) {
    const QFontInfo info(font);
    QFont resolved(info.family());
    resolved.setStyleName(info.styleName());
    resolved.setPointSizeF(info.pointSizeF());
    return resolved;
}

bool SameFace(const QFont& a, const QFont& b) {
    return a.family() == b.family() && a.styleName() == b.styleName() &&
           qFuzzyCompare(a.pointSizeF(), b.pointSizeF());
}

} // namespace

void TKelvaneForm::SetUpResults() {
    connect(ui->EditItem, &QMenu::aboutToShow, this, &TKelvaneForm::EditItemClick);
    connect(AreaPopup, &QMenu::aboutToShow, this, &TKelvaneForm::AreaPopupPopup);
    using Handler = void (TKelvaneForm::*)();
    const struct {
        QAction* item;
        QAction* twin;
        Handler handler;
    } editItems[] = {
        {ui->aUndoItem, ui->UndoItem, &TKelvaneForm::aUndoItemClick},
        {ui->aCutItem, ui->CutItem, &TKelvaneForm::aCutItemClick},
        {ui->aCopyItem, ui->CopyItem, &TKelvaneForm::aCopyItemClick},
        {ui->aPasteItem, ui->PasteItem, &TKelvaneForm::aPasteItemClick},
        {ui->aSelectAllItem, ui->SelectAllItem, &TKelvaneForm::aSelectAllItemClick},
        {ui->aClearItem, ui->ClearItem, &TKelvaneForm::aClearItemClick},
        {ui->aFindItem, ui->FindItem, &TKelvaneForm::aFindItemClick},
        {ui->aFindNextItem, ui->FindNextItem, &TKelvaneForm::aFindNextItemClick},
    };
    for (const auto& e : editItems) {
        connect(e.item, &QAction::triggered, this, e.handler);
        connect(e.twin, &QAction::triggered, this, e.handler);
    }
    connect(ui->FontItem, &QAction::triggered, this, &TKelvaneForm::FontItemClick);
    connect(ui->TagJumpItem, &QAction::triggered, this, &TKelvaneForm::TagJumpItemClick);
    connect(ui->NextMessageItem, &QAction::triggered, this, &TKelvaneForm::NextMessageItemClick);
    connect(ui->PrevMessageItem, &QAction::triggered, this, &TKelvaneForm::PrevMessageItemClick);
    for (OutputPane* pane : {ui->StdOut, ui->StdErr})
        new DoubleClickFilter(
            pane, [this](OutputPane* p, QPoint pos) { return DoubleClickJump(p, pos); });
    // The encoding items: one choice, shown for the pane with the focus.
    m_encodingGroup = new QActionGroup(this);
    const struct {
        QAction* item;
        PaneEncoding encoding;
    } encodings[] = {
        {ui->EncAutoItem, PaneEncoding::Auto},
        {ui->EncUtf8Item, PaneEncoding::Utf8},
        {ui->EncShiftJisItem, PaneEncoding::ShiftJis},
        {ui->EncEucJpItem, PaneEncoding::EucJp},
    };
    for (const auto& e : encodings) {
        e.item->setData(int(e.encoding));
        m_encodingGroup->addAction(e.item);
    }
    connect(m_encodingGroup, &QActionGroup::triggered, this, &TKelvaneForm::EncodingItemClick);
    connect(qApp, &QApplication::focusChanged, this, &TKelvaneForm::UpdateEncodingChecks);
    UpdateEncodingChecks();
    connect(ui->EditorItem, &QAction::triggered, this, &TKelvaneForm::EditorItemClick);
    connect(ui->SaveAsItem, &QAction::triggered, this, &TKelvaneForm::SaveAsItemClick);
    connect(ui->PrintItem, &QAction::triggered, this, &TKelvaneForm::PrintItemClick);
    for (QAction* a : {ui->SaveBothItem, ui->SaveStdOutItem, ui->SaveStdErrItem, ui->PrtBothItem,
                       ui->PrtStdOutItem, ui->PrtStdErrItem})
        connect(a, &QAction::triggered, this, [this, a] { SaveBothItemClick(a); });
}

// ---- editing -------------------------------------------------------------

// The control that holds, or last held, the keyboard focus in this window.
QWidget* TKelvaneForm::ActiveControl() const {
    return focusWidget();
}

OutputPane* TKelvaneForm::AsPane(QWidget* w) const {
    for (OutputPane* pane : {ui->StdOut, ui->StdErr})
        if (w && (w == pane || w == pane->Editor()))
            return pane;
    return nullptr;
}

void TKelvaneForm::SetEditEnabling(QAction* undo, QAction* cut, QAction* copy, QAction* paste,
                                   QAction* find, QAction* findNext) {
    QWidget* target = ActiveControl();
    bool canUndo = false;
    bool hasSelection = false;
    bool isEdit = false;
    bool isPane = false;
    if (target == ui->Cmdline) {
        canUndo = ui->Cmdline->isUndoAvailable();
        hasSelection = ui->Cmdline->hasSelectedText();
        isEdit = true;
    } else if (OutputPane* pane = AsPane(target)) {
        canUndo = pane->CanUndo();
        hasSelection = pane->HasSelection();
        isEdit = true;
        isPane = true;
    }
    undo->setEnabled(canUndo);
    cut->setEnabled(hasSelection);
    copy->setEnabled(hasSelection);
    paste->setEnabled(isEdit && !QGuiApplication::clipboard()->text().isEmpty());
    find->setEnabled(isPane);
    findNext->setEnabled(isPane);
}

void TKelvaneForm::EditItemClick() {
    SetEditEnabling(ui->aUndoItem, ui->aCutItem, ui->aCopyItem, ui->aPasteItem, ui->aFindItem,
                    ui->aFindNextItem);
    UpdateEncodingChecks();
}

void TKelvaneForm::AreaPopupPopup() {
    SetEditEnabling(ui->UndoItem, ui->CutItem, ui->CopyItem, ui->PasteItem, ui->FindItem,
                    ui->FindNextItem);
}

void TKelvaneForm::aUndoItemClick() {
    QWidget* target = ActiveControl();
    ApplyToControl(target, ui->Cmdline, AsPane(target), &QLineEdit::undo, &OutputPane::undo);
}

void TKelvaneForm::aCutItemClick() {
    QWidget* target = ActiveControl();
    ApplyToControl(target, ui->Cmdline, AsPane(target), &QLineEdit::cut, &OutputPane::cut);
}

void TKelvaneForm::aCopyItemClick() {
    QWidget* target = ActiveControl();
    ApplyToControl(target, ui->Cmdline, AsPane(target), &QLineEdit::copy, &OutputPane::copy);
}

void TKelvaneForm::aPasteItemClick() {
    QWidget* target = ActiveControl();
    ApplyToControl(target, ui->Cmdline, AsPane(target), &QLineEdit::paste, &OutputPane::paste);
}

void TKelvaneForm::aSelectAllItemClick() {
    QWidget* target = ActiveControl();
    ApplyToControl(target, ui->Cmdline, AsPane(target), &QLineEdit::selectAll,
                   &OutputPane::selectAll);
}

// ---- encoding --------------------------------------------------------------

OutputPane* TKelvaneForm::EncodingPane() const {
    OutputPane* pane = AsPane(ActiveControl());
    return pane ? pane : ui->StdOut;
}

void TKelvaneForm::UpdateEncodingChecks() {
    const int encoding = int(EncodingPane()->Encoding());
    for (QAction* item : m_encodingGroup->actions())
        if (item->data().toInt() == encoding)
            item->setChecked(true);
}

// Takes effect at once on what the pane shows (and on how an edited pane saves).
void TKelvaneForm::EncodingItemClick(QAction* item) {
    EncodingPane()->SetEncoding(PaneEncoding(item->data().toInt()));
    UpdateEncodingChecks();
}

void TKelvaneForm::aClearItemClick() {
    ui->Cmdline->clear();
    // The collected bytes go with the text, so an emptied pane saves nothing.
    ui->StdOut->Clear();
    ui->StdErr->Clear();
    m_pendingCounts.clear();
    ClearRunPanels();
    SetCommandMode(!ActiveCmd.isEmpty());
}

// ---- find ----------------------------------------------------------------

void TKelvaneForm::aFindItemClick() {
    if (m_forms.FindDlg && m_forms.FindDlg->exec() == QDialog::Accepted)
        aFindNextItemClick();
}

void TKelvaneForm::aFindNextItemClick() {
    const QString needle = m_forms.FindDlg ? m_forms.FindDlg->SearchText() : QString();
    if (needle.isEmpty()) {
        MessageBeep(BeepType::Exclamation);
        return;
    }
    OutputPane* pane = AsPane(ActiveControl());
    if (!pane)
        return;
    if (!pane->FindNext(needle)) {
        MessageBeep(BeepType::Exclamation);
        return;
    }
    // The caret goes to the match, in view, and nothing stays selected.
    pane->setFocus();
    pane->CollapseSelection();
}

// ---- font ----------------------------------------------------------------

void TKelvaneForm::FontItemClick() {
    // The dialog lists real faces and styles only: it opens on the face and
    // style the panes are drawn with (a stand-in for a Windows face name).
    const QFont current = ResolvedFont(ui->StdOut->font());
    if (!FontDlg) {
        FontDlg = new QFontDialog(current, this);
        FontDlg->setObjectName(QStringLiteral("FontDlg"));
        FontDlg->setOption(QFontDialog::DontUseNativeDialog);
        HideEffects(FontDlg);
    }
    FontDlg->setCurrentFont(current);
    if (FontDlg->exec() != QDialog::Accepted)
        return;
    QFont font = FontDlg->selectedFont();
    if (SameFace(ResolvedFont(font), current))
        return; // nothing was changed
    font.setUnderline(false);
    font.setStrikeOut(false);
    ui->StdOut->setFont(font);
    ui->StdErr->setFont(font);
    if (m_reg) {
        // The style is not kept: bold or italic lasts until the program ends.
        m_reg->FontName = font.family().toLocal8Bit().toStdString();
        const int points = font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
        if (points > 0)
            m_reg->FontSize = points;
    }
    ui->StdOut->CollapseSelection();
}

// ---- tag jump ------------------------------------------------------------

// The pane with the focus; the standard-output pane when neither has it.
OutputPane* TKelvaneForm::TagJumpPane() const {
    OutputPane* pane = AsPane(ActiveControl());
    return pane ? pane : ui->StdOut;
}

void TKelvaneForm::TagJumpItemClick() {
    if (!m_reg || m_reg->EditorCmd.empty())
        return;
#ifdef _WIN32
    // Windows keeps its original rule: the caret's screen line of the standard-output pane.
    JumpToLine(ui->StdOut->CaretScreenLine());
#else
    // The whole output line that holds the caret (or the start of the selection); it is
    // selected, as a step to a message selects it, so that F8 goes on after it.
    OutputPane* pane = TagJumpPane();
    const int64_t line = pane->CaretLine();
    const QString text = pane->OutputLine(line);
    if (text.isEmpty())
        return;
    pane->SelectLine(line);
    JumpToLine(text);
#endif
}

// Starts the editor on the file and line that the output line names.
void TKelvaneForm::JumpToLine(const QString& line) {
    if (!m_reg || m_reg->EditorCmd.empty() || line.isEmpty())
        return;
    const std::string folder = QFile::encodeName(WorkingFolder()).toStdString();
    const auto command =
        kelvane::TagJumpCommand(m_reg->EditorCmd, line.toLocal8Bit().toStdString(),
                                kelvane::NativeTemplateCase, kelvane::NativeMessageForms, folder);
    if (!command)
        return;
    if (!kelvane::RunEditor(*command, folder))
        RaiseError(QStringLiteral("タグジャンプできません."));
}

// A double-click on a line that names a file and line selects the line and jumps; on any
// other line it selects a word as usual.
bool TKelvaneForm::DoubleClickJump(OutputPane* pane, const QPoint& globalPos) {
    if (!m_reg || m_reg->EditorCmd.empty())
        return false;
    const int64_t line = pane->LineAt(globalPos);
    const QString text = pane->OutputLine(line);
    if (LineKind(text) == kelvane::TagLineKind::Other)
        return false;
    pane->SelectLine(line);
    JumpToLine(text);
    return true;
}

void TKelvaneForm::NextMessageItemClick() {
    StepMessage(1);
}

void TKelvaneForm::PrevMessageItemClick() {
    StepMessage(-1);
}

// Goes to the next (direction 1) or previous (-1) message in output order, the standard
// output's lines before the standard error's, going round at either end. It starts from the
// caret of the pane with the focus, else of the pane it last stopped in, else from the top
// (or the bottom going back). Include-chain lines are passed by.
void TKelvaneForm::StepMessage(int direction) {
    OutputPane* const panes[2] = {ui->StdOut, ui->StdErr};
    const int64_t counts[2] = {ui->StdOut->LineCount(), ui->StdErr->LineCount()};
    const int64_t total = counts[0] + counts[1];

    OutputPane* from = AsPane(ActiveControl());
    if (!from)
        from = m_messagePane;
    int64_t start = direction > 0 ? -1 : total;
    if (from) {
        const int64_t line = from->CaretLine();
        start = from == ui->StdOut ? line : counts[0] + line;
        // A caret at the very start, as a run leaves it, stands before the first line.
        if (direction > 0 && from->CaretAtStart())
            --start;
    }

    for (int64_t step = 1; step <= total; ++step) {
        const int64_t index = ((start + direction * step) % total + total) % total;
        const int paneIndex = index < counts[0] ? 0 : 1;
        OutputPane* pane = panes[paneIndex];
        const int64_t line = index - (paneIndex ? counts[0] : 0);
        const QString text = pane->OutputLine(line);
        if (LineKind(text) != kelvane::TagLineKind::Message)
            continue;
        pane->setFocus();
        pane->SelectLine(line);
        m_messagePane = pane;
        JumpToLine(text);
        return;
    }
    MessageBeep(BeepType::Exclamation);
}

void TKelvaneForm::EditorItemClick() {
    TSetEditorForm* dialog = m_forms.SetEditorForm;
    if (!dialog || !m_reg)
        return;
    dialog->form().ToolEdit->setText(QString::fromLocal8Bit(m_reg->EditorCmd));
    if (dialog->exec() == QDialog::Accepted)
        m_reg->EditorCmd = dialog->form().ToolEdit->text().toLocal8Bit().toStdString();
}

// ---- save ----------------------------------------------------------------

void TKelvaneForm::SaveBothItemClick(QAction* item) {
    // The item's radio group clears the check of the other two.
    item->setChecked(true);
}

// An edited pane's text in its encoding; a character the encoding cannot
// hold is reported before anything is written.
std::string_view TKelvaneForm::PaneSaveBytes(const OutputPane* pane, QByteArray& storage) const {
    QString error;
    const std::string_view bytes = pane->SaveBytes(storage, &error);
    if (!error.isEmpty())
        RaiseError(error);
    return bytes;
}

void TKelvaneForm::SaveAsItemClick() {
    if (!ResultSaveDlg) {
        ResultSaveDlg = new QFileDialog(this, QStringLiteral("実行結果の保存"));
        ResultSaveDlg->setObjectName(QStringLiteral("ResultSaveDlg"));
        ResultSaveDlg->setOption(QFileDialog::DontUseNativeDialog);
        ResultSaveDlg->setAcceptMode(QFileDialog::AcceptSave);
        ResultSaveDlg->setFileMode(QFileDialog::AnyFile);
        // Names without a dot are common here, so "all files" is every name.
        ResultSaveDlg->setNameFilters(
            {QStringLiteral("テキスト(*.txt)"), QStringLiteral("すべてのファイル(*)")});
        ResultSaveDlg->setDefaultSuffix(QStringLiteral("txt"));
    }
    if (!m_lastSaveName.isEmpty())
        ResultSaveDlg->selectFile(m_lastSaveName);
    if (ResultSaveDlg->exec() != QDialog::Accepted || ResultSaveDlg->selectedFiles().isEmpty())
        return;
    const QString name = QString::fromLocal8Bit(kelvane::WithDefaultExtension(
        ResultSaveDlg->selectedFiles().first().toLocal8Bit().toStdString()));
    m_lastSaveName = name;
    // The window is repainted where the dialog stood before the writing begins.
    QApplication::processEvents();

    const auto area = ui->SaveStdOutItem->isChecked()   ? kelvane::SaveArea::StdOut
                      : ui->SaveStdErrItem->isChecked() ? kelvane::SaveArea::StdErr
                                                        : kelvane::SaveArea::Both;
    QByteArray outStorage;
    QByteArray errStorage;
    const std::string_view out = area == kelvane::SaveArea::StdErr
                                     ? std::string_view()
                                     : PaneSaveBytes(ui->StdOut, outStorage);
    const std::string_view err = area == kelvane::SaveArea::StdOut
                                     ? std::string_view()
                                     : PaneSaveBytes(ui->StdErr, errStorage);
    const std::string content = kelvane::ResultFileContent(area, out, err);
    const kelvane::SaveResult result =
        kelvane::SaveResultFile(QFile::encodeName(name).toStdString(), content);
    if (result.error != kelvane::SaveError::None)
        // The message's own words are UTF-8; the name goes in as UTF-8 too, so
        // a name beyond the ANSI code page is shown as typed.
        RaiseError(QString::fromUtf8(
            kelvane::SaveErrorMessage(result.error, name.toUtf8().toStdString())));
}

// ---- print ---------------------------------------------------------------

QPrinter* TKelvaneForm::ExecPrintDialog() {
    if (PrintDialogHook)
        return PrintDialogHook();
    if (!m_printer) {
        m_printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        if (m_forms.PrintDlg)
            m_forms.PrintDlg->SetPrinter(m_printer.get());
    }
    if (!PrintDialog1) {
        PrintDialog1 = new QPrintDialog(m_printer.get(), this);
        PrintDialog1->setObjectName(QStringLiteral("PrintDialog1"));
        PrintDialog1->setOption(QAbstractPrintDialog::PrintPageRange, true);
    }
    if (PrintDialog1->exec() != QDialog::Accepted)
        return nullptr;
    // Every line is printed, whatever range was entered.
    m_printer->setPrintRange(QPrinter::AllPages);
    m_printer->setPageRanges(QPageRanges());
    return m_printer.get();
}

void TKelvaneForm::PrintLines(PrintChannel& channel, const QStringList& lines) {
    for (const QString& line : lines) {
        if (m_forms.OnPrtForm && m_forms.OnPrtForm->CheckCancel())
            return;
        channel.Write(QStringLiteral("   ") + line);
        channel.WriteLn();
    }
}

void TKelvaneForm::PrintItemClick() {
    QPrinter* printer = ExecPrintDialog();
    if (!printer)
        return;
    // Disabling the window takes the focus from its control; it comes back after.
    QPointer<QWidget> focus = ActiveControl();
    setEnabled(false);
    TOnPrtForm* progress = m_forms.OnPrtForm;
    if (progress)
        progress->ShowProgress();

    PrintChannel channel(*printer);
    std::exception_ptr failure;
    try {
        channel.Open();
        try {
            channel.SetFont(ui->StdOut->font());
            if (ui->PrtStdOutItem->isChecked()) {
                PrintLines(channel, ui->StdOut->ScreenLines());
            } else if (ui->PrtStdErrItem->isChecked()) {
                PrintLines(channel, ui->StdErr->ScreenLines());
            } else {
                PrintLines(channel, ui->StdOut->ScreenLines());
                channel.WriteLn();
                PrintLines(channel, ui->StdErr->ScreenLines());
            }
        } catch (const EInOutError&) {
            RaiseError(QStringLiteral("印刷エラー"));
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // Clean-up in every case; the first failure is the one reported.
    try {
        channel.Close();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    setEnabled(true);
    if (focus)
        focus->setFocus();
    if (progress)
        progress->hide();
    if (failure)
        std::rethrow_exception(failure);
}
