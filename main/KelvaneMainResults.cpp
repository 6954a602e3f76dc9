// The main window's result commands: the Edit menu and its pop-up twins,
// find, font, tag jump and stepping through messages, saving and printing
// the panes.
#include "KelvaneMain.h"

#include "FndDlg.h"
#include "KelvaneRegs.h"
#include "Messages.h"
#include "PrintChannel.h"
#include "PrtForm.h"
#include "SetEditor.h"
#include "onprt.h"
#include "ui_KelvaneMain.h"
#include "ui_SetEditor.h"

#include "ResultFile.h"
#include "Runner.h"
#include "TagJump.h"
#include "TextSearch.h"

#include <QAbstractTextDocumentLayout>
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
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBlock>
#include <QTextLayout>
#include <exception>
#include <functional>
#include <string_view>

namespace {

// The pane that w is, or none when w is not one of the result panes.
QPlainTextEdit* AsPane(QWidget* w, Ui::TKelvaneForm& ui) {
    if (w == ui.StdOut || w == ui.StdErr)
        return static_cast<QPlainTextEdit*>(w);
    return nullptr;
}

// Applies an edit command to target when it is the command line or a pane.
template <typename LineOp, typename PaneOp>
void ApplyToControl(QWidget* target, Ui::TKelvaneForm& ui, LineOp lineOp, PaneOp paneOp) {
    if (target == ui.Cmdline)
        std::invoke(lineOp, ui.Cmdline);
    else if (QPlainTextEdit* pane = AsPane(target, ui))
        std::invoke(paneOp, pane);
}

std::u16string_view U16(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())};
}

// The text of one screen line: the part of its block that the pane's layout
// puts on that line.
QString LineText(const QTextBlock& block, const QTextLine& line) {
    return block.text().mid(line.textStart(), line.textLength());
}

void LayOut(const QTextBlock& block) {
    block.document()->documentLayout()->blockBoundingRect(block);
}

// The pane's line list: each screen line of the wrapped text is one entry;
// an empty last line is none.
QStringList ScreenLines(const QPlainTextEdit* pane) {
    QStringList lines;
    const QTextDocument* doc = pane->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (!block.next().isValid() && block.text().isEmpty())
            break;
        LayOut(block);
        const QTextLayout* layout = block.layout();
        if (layout->lineCount() == 0) {
            lines << block.text();
            continue;
        }
        for (int i = 0; i < layout->lineCount(); ++i)
            lines << LineText(block, layout->lineAt(i));
    }
    return lines;
}

#ifdef _WIN32
// The screen line that holds the caret, or the start of the selection.
QString CaretScreenLine(const QPlainTextEdit* pane) {
    const int pos = pane->textCursor().selectionStart();
    const QTextBlock block = pane->document()->findBlock(pos);
    if (!block.isValid())
        return {};
    LayOut(block);
    const QTextLine line = block.layout()->lineForTextPosition(pos - block.position());
    return line.isValid() ? LineText(block, line) : block.text();
}
#endif

kelvane::TagLineKind LineKind(const QTextBlock& block) {
    return kelvane::ParseTagLine(block.text().toStdString()).kind;
}

// Selects the whole output line in its pane and brings it into view.
void SelectLine(QPlainTextEdit* pane, const QTextBlock& block) {
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    pane->setTextCursor(cursor);
    pane->ensureCursorVisible();
}

// Hands double-clicks in a pane to the window before the pane's own word selection.
class DoubleClickFilter final : public QObject {
public:
    DoubleClickFilter(QPlainTextEdit* pane, std::function<bool(QPlainTextEdit*, QPoint)> handler)
        : QObject(pane), m_pane(pane), m_handler(std::move(handler)) {
        pane->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonDblClick || watched != m_pane->viewport())
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        return mouse->button() == Qt::LeftButton && m_handler(m_pane, mouse->position().toPoint());
    }

private:
    QPlainTextEdit* m_pane;
    std::function<bool(QPlainTextEdit*, QPoint)> m_handler;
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
    for (QPlainTextEdit* pane : {ui->StdOut, ui->StdErr})
        new DoubleClickFilter(
            pane, [this](QPlainTextEdit* p, QPoint pos) { return DoubleClickJump(p, pos); });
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
    } else if (QPlainTextEdit* pane = AsPane(target, *ui)) {
        canUndo = pane->document()->isUndoAvailable();
        hasSelection = pane->textCursor().hasSelection();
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
}

void TKelvaneForm::AreaPopupPopup() {
    SetEditEnabling(ui->UndoItem, ui->CutItem, ui->CopyItem, ui->PasteItem, ui->FindItem,
                    ui->FindNextItem);
}

void TKelvaneForm::aUndoItemClick() {
    ApplyToControl(ActiveControl(), *ui, &QLineEdit::undo, &QPlainTextEdit::undo);
}

void TKelvaneForm::aCutItemClick() {
    ApplyToControl(ActiveControl(), *ui, &QLineEdit::cut, &QPlainTextEdit::cut);
}

void TKelvaneForm::aCopyItemClick() {
    ApplyToControl(ActiveControl(), *ui, &QLineEdit::copy, &QPlainTextEdit::copy);
}

void TKelvaneForm::aPasteItemClick() {
    ApplyToControl(ActiveControl(), *ui, &QLineEdit::paste, &QPlainTextEdit::paste);
}

void TKelvaneForm::aSelectAllItemClick() {
    ApplyToControl(ActiveControl(), *ui, &QLineEdit::selectAll, &QPlainTextEdit::selectAll);
}

void TKelvaneForm::aClearItemClick() {
    ui->Cmdline->clear();
    ui->StdOut->clear();
    ui->StdErr->clear();
    // The collected bytes go too, or an emptied pane would save them.
    m_outBytes.reset();
    m_errBytes.reset();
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
    QPlainTextEdit* pane = AsPane(ActiveControl(), *ui);
    if (!pane)
        return;
    QTextCursor cursor = pane->textCursor();
    const QString text = pane->document()->toPlainText();
    const auto match = kelvane::FindNext(U16(text), size_t(cursor.selectionStart()), U16(needle));
    if (!match) {
        MessageBeep(BeepType::Exclamation);
        return;
    }
    pane->setFocus();
    cursor.setPosition(int(*match));
    pane->setTextCursor(cursor);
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
    const int caret = ui->StdOut->textCursor().selectionStart();
    if (m_reg) {
        // The style is not kept: bold or italic lasts until the program ends.
        m_reg->FontName = font.family().toStdString();
        const int points = font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
        if (points > 0)
            m_reg->FontSize = points;
    }
    QTextCursor cursor = ui->StdOut->textCursor();
    cursor.setPosition(caret);
    ui->StdOut->setTextCursor(cursor);
}

// ---- tag jump ------------------------------------------------------------

// The pane with the focus; the standard-output pane when neither has it.
QPlainTextEdit* TKelvaneForm::TagJumpPane() const {
    QPlainTextEdit* pane = AsPane(ActiveControl(), *ui);
    return pane ? pane : ui->StdOut;
}

void TKelvaneForm::TagJumpItemClick() {
    if (!m_reg || m_reg->EditorCmd.empty())
        return;
#ifdef _WIN32
    // Windows keeps its original rule: the caret's screen line of the standard-output pane.
    JumpToLine(CaretScreenLine(ui->StdOut));
#else
    // The whole output line that holds the caret (or the start of the selection); it is
    // selected, as a step to a message selects it, so that F8 goes on after it.
    QPlainTextEdit* pane = TagJumpPane();
    const QTextBlock block = pane->document()->findBlock(pane->textCursor().selectionStart());
    if (block.text().isEmpty())
        return;
    SelectLine(pane, block);
    JumpToLine(block.text());
#endif
}

// Starts the editor on the file and line that the output line names.
void TKelvaneForm::JumpToLine(const QString& line) {
    if (!m_reg || m_reg->EditorCmd.empty() || line.isEmpty())
        return;
    const std::string folder = QFile::encodeName(WorkingFolder()).toStdString();
    const auto command =
        kelvane::TagJumpCommand(m_reg->EditorCmd, line.toStdString(), kelvane::NativeTemplateCase,
                                kelvane::NativeMessageForms, folder);
    if (!command)
        return;
    if (!kelvane::RunEditor(*command, folder))
        RaiseError(QStringLiteral("タグジャンプできません."));
}

// A double-click on a line that names a file and line selects the line and jumps; on any
// other line it selects a word as usual.
bool TKelvaneForm::DoubleClickJump(QPlainTextEdit* pane, const QPoint& pos) {
    if (!m_reg || m_reg->EditorCmd.empty())
        return false;
    const QTextBlock block = pane->cursorForPosition(pos).block();
    if (!block.isValid() || LineKind(block) == kelvane::TagLineKind::Other)
        return false;
    SelectLine(pane, block);
    JumpToLine(block.text());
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
    QPlainTextEdit* const panes[2] = {ui->StdOut, ui->StdErr};
    const int counts[2] = {ui->StdOut->document()->blockCount(),
                           ui->StdErr->document()->blockCount()};
    const int total = counts[0] + counts[1];

    QPlainTextEdit* from = AsPane(ActiveControl(), *ui);
    if (!from)
        from = m_messagePane;
    int start = direction > 0 ? -1 : total;
    if (from) {
        const QTextCursor caret = from->textCursor();
        const int block = from->document()->findBlock(caret.selectionStart()).blockNumber();
        start = from == ui->StdOut ? block : counts[0] + block;
        // A caret at the very start, as a run leaves it, stands before the first line.
        if (direction > 0 && caret.position() == 0 && !caret.hasSelection())
            --start;
    }

    for (int step = 1; step <= total; ++step) {
        const int index = ((start + direction * step) % total + total) % total;
        const int paneIndex = index < counts[0] ? 0 : 1;
        QPlainTextEdit* pane = panes[paneIndex];
        const QTextBlock block =
            pane->document()->findBlockByNumber(index - (paneIndex ? counts[0] : 0));
        if (LineKind(block) != kelvane::TagLineKind::Message)
            continue;
        pane->setFocus();
        SelectLine(pane, block);
        m_messagePane = pane;
        JumpToLine(block.text());
        return;
    }
    MessageBeep(BeepType::Exclamation);
}

void TKelvaneForm::EditorItemClick() {
    TSetEditorForm* dialog = m_forms.SetEditorForm;
    if (!dialog || !m_reg)
        return;
    dialog->form().ToolEdit->setText(QString::fromStdString(m_reg->EditorCmd));
    if (dialog->exec() == QDialog::Accepted)
        m_reg->EditorCmd = dialog->form().ToolEdit->text().toStdString();
}

// ---- save ----------------------------------------------------------------

void TKelvaneForm::SaveBothItemClick(QAction* item) {
    // The item's radio group clears the check of the other two.
    item->setChecked(true);
}

std::string_view TKelvaneForm::PaneSaveBytes(const QPlainTextEdit* pane,
                                             QByteArray& storage) const {
    if (!pane->document()->isModified())
        return PaneBytes(pane);
    storage = pane->toPlainText().toLocal8Bit();
    return {storage.constData(), size_t(storage.size())};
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
    const QString name = QString::fromStdString(
        kelvane::WithDefaultExtension(ResultSaveDlg->selectedFiles().first().toStdString()));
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
        RaiseError(
            QString::fromStdString(kelvane::SaveErrorMessage(result.error, name.toStdString())));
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
                PrintLines(channel, ScreenLines(ui->StdOut));
            } else if (ui->PrtStdErrItem->isChecked()) {
                PrintLines(channel, ScreenLines(ui->StdErr));
            } else {
                PrintLines(channel, ScreenLines(ui->StdOut));
                channel.WriteLn();
                PrintLines(channel, ScreenLines(ui->StdErr));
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
