/*
 * Saves and prints the output of the two panes from the items of a menu. Which part is taken
 * depends on the checked item of a radio group, one group for saving and one for printing; when
 * both panes are asked for while the arrival view is shown, that view's single sequence replaces
 * the two parts. Saving streams the bytes from the panes into the result file and turns failures
 * into a message box. Printing opens a channel on the chosen printer, writes line by line while
 * watching for a cancel, then closes the channel and restores the window before it reports
 * anything.
 */
#include "SaveAndPrint.h"

#include "ArrivalView.h"
#include "Messages.h"
#include "NarrowText.h"
#include "PrintChannel.h"
#include "PrtForm.h"
#include "onprt.h"

#include "CoreError.h"
#include "ResultFile.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <exception>
#include <vector>

SaveAndPrint::SaveAndPrint(const Widgets& widgets, const KelvaneForms& forms,
                           std::function<QString()> workingFolder)
    : m_w(widgets), m_forms(forms), m_workingFolder(std::move(workingFolder)) {
    // An action group is exclusive by default, so one checked item clears the others. The order of
    // the items matters: index 1 stands for standard output, index 2 for standard error, and
    // anything else is taken as both.
    m_saveGroup = new QActionGroup(this);
    for (QAction* a : m_w.saveItems)
        m_saveGroup->addAction(a);
    m_printGroup = new QActionGroup(this);
    for (QAction* a : m_w.printItems)
        m_printGroup->addAction(a);
    for (const auto& items : {m_w.saveItems, m_w.printItems})
        for (QAction* a : items)
            connect(a, &QAction::triggered, this, [this, a] { SaveBothItemClick(a); });
    connect(m_w.saveAsItem, &QAction::triggered, this, &SaveAndPrint::SaveAsItemClick);
    connect(m_w.printItem, &QAction::triggered, this, &SaveAndPrint::PrintItemClick);
}

SaveAndPrint::~SaveAndPrint() = default;

// ---- save ----------------------------------------------------------------

void SaveAndPrint::SaveBothItemClick(QAction* item) {
    // The item's radio group clears the check of the other two.
    item->setChecked(true);
}

void SaveAndPrint::SaveAsItemClick() {
    // The dialog is made on first use and kept for later saves; its parent, the window, deletes
    // it.
    if (!ResultSaveDlg) {
        ResultSaveDlg = new QFileDialog(m_w.window, QStringLiteral("実行結果の保存"));
        ResultSaveDlg->setObjectName(QStringLiteral("ResultSaveDlg"));
        ResultSaveDlg->setOption(QFileDialog::DontUseNativeDialog);
        ResultSaveDlg->setAcceptMode(QFileDialog::AcceptSave);
        ResultSaveDlg->setFileMode(QFileDialog::AnyFile);
        // Names without a dot are common here, so "all files" is every name.
        ResultSaveDlg->setNameFilters(
            {QStringLiteral("テキスト(*.txt)"), QStringLiteral("すべてのファイル(*)")});
        ResultSaveDlg->setDefaultSuffix(QStringLiteral("txt"));
    }
    // The name chosen last, else the folder the commands run in.
    if (!m_lastSaveName.isEmpty())
        ResultSaveDlg->selectFile(m_lastSaveName);
    else if (m_workingFolder && !m_workingFolder().isEmpty())
        ResultSaveDlg->setDirectory(m_workingFolder());
    if (ResultSaveDlg->exec() != QDialog::Accepted || ResultSaveDlg->selectedFiles().isEmpty())
        return;
    const QString name =
        FromNarrow(kelvane::WithDefaultExtension(ToNarrow(ResultSaveDlg->selectedFiles().first())));
    m_lastSaveName = name;
    // The window is repainted where the dialog stood before the writing begins.
    QApplication::processEvents();
    SaveResults(name);
}

void SaveAndPrint::SaveResults(const QString& name) {
    const auto area = m_w.saveItems[1]->isChecked()   ? kelvane::SaveArea::StdOut
                      : m_w.saveItems[2]->isChecked() ? kelvane::SaveArea::StdErr
                                                      : kelvane::SaveArea::Both;
    const kelvane::SavedBreaks breaks = kelvane::NativeSavedBreaks;
    // Only the choice of both panes can follow the arrival view: with one pane chosen, that pane
    // is saved even while the view is shown.
    if (area == kelvane::SaveArea::Both && m_w.arrival && m_w.arrival->IsShown()) {
        SaveArrivalOrder(name, breaks);
        return;
    }
    std::vector<const OutputPane*> panes;
    if (area != kelvane::SaveArea::StdErr)
        panes.push_back(m_w.panes.out);
    if (area != kelvane::SaveArea::StdOut)
        panes.push_back(m_w.panes.err);
    // A character an edited pane's encoding cannot hold is reported before
    // anything is written.
    for (const OutputPane* pane : panes) {
        QString error;
        // The sink drops every byte, so this is a trial run of the same conversion that writes the
        // file later; a pane that was not edited skips it.
        if (pane->IsEdited() && !pane->WriteSaveBytes([](std::string_view) {}, breaks, &error)) {
            ShowErrorBox(error);
            return;
        }
    }
    // Each pane's part goes to the file piece by piece, straight from the
    // pane: no copy of the output is made, however large it is.
    auto part = [breaks](const OutputPane* pane) {
        // The inner lambda outlives the call of part, so it holds pane and breaks by value. It
        // returns nothing to its caller, so a failed write leaves as an exception, caught below.
        return [pane, breaks](const kelvane::ContentSink& sink) {
            QString error;
            if (!pane->WriteSaveBytes(sink, breaks, &error))
                throw kelvane::CoreError(kelvane::CoreError::Kind::WriteFailed,
                                         error.toStdString());
        };
    };
    try {
        // The file is opened under its name in the file system's encoding, unlike the message
        // below.
        kelvane::SaveResultFile(QFile::encodeName(name).toStdString(),
                                [&](const kelvane::ContentSink& sink) {
                                    kelvane::WriteResultFile(area, breaks, part(m_w.panes.out),
                                                             part(m_w.panes.err), sink);
                                });
    } catch (const kelvane::CoreError& e) {
        // The message's own words are UTF-8; the name goes in as UTF-8 too, so
        // a name beyond the ANSI code page is shown as typed.
        ShowErrorBox(
            QString::fromUtf8(kelvane::SaveErrorMessage(e.kind(), name.toUtf8().toStdString())));
    }
}

// The arrival view's order in one piece, without a separator.
void SaveAndPrint::SaveArrivalOrder(const QString& name, kelvane::SavedBreaks breaks) {
    QString error;
    // The same trial run as in SaveResults, made before the file is touched.
    if (m_w.arrival->Pane()->IsEdited() &&
        !m_w.arrival->WriteSaveBytes([](std::string_view) {}, breaks, &error)) {
        ShowErrorBox(error);
        return;
    }
    try {
        kelvane::SaveResultFile(
            QFile::encodeName(name).toStdString(), [&](const kelvane::ContentSink& sink) {
                QString failure;
                if (!m_w.arrival->WriteSaveBytes(sink, breaks, &failure))
                    throw kelvane::CoreError(kelvane::CoreError::Kind::WriteFailed,
                                             failure.toStdString());
            });
    } catch (const kelvane::CoreError& e) {
        ShowErrorBox(
            QString::fromUtf8(kelvane::SaveErrorMessage(e.kind(), name.toUtf8().toStdString())));
    }
}

// ---- print ---------------------------------------------------------------

QPrinter* SaveAndPrint::ExecPrintDialog() {
    // The hook stands in for both the dialog and the printer; a null from it counts as a cancel,
    // as PrintItemClick then returns.
    if (PrintDialogHook)
        return PrintDialogHook();
    // One printer object serves every later print, so settings chosen in the dialog carry over;
    // PrintDlg and PrintDialog1 hold plain pointers to it, so it must not be replaced while they
    // do.
    if (!m_printer) {
        m_printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        if (m_forms.PrintDlg)
            m_forms.PrintDlg->SetPrinter(m_printer.get());
    }
    if (!PrintDialog1) {
        PrintDialog1 = new QPrintDialog(m_printer.get(), m_w.window);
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

void SaveAndPrint::PrintLines(PrintChannel& channel, const QStringList& lines) {
    for (const QString& line : lines) {
        // The cancel is looked at before each line. Lines already written stay in the job, which
        // PrintItemClick still closes.
        if (m_forms.OnPrtForm && m_forms.OnPrtForm->CheckCancel())
            return;
        channel.Write(QStringLiteral("   ") + line);
        channel.WriteLn();
    }
}

void SaveAndPrint::PrintItemClick() {
    QPrinter* printer = ExecPrintDialog();
    if (!printer)
        return;
    // Disabling the window takes the focus from its control; it comes back after.
    QPointer<QWidget> focus = m_w.window->focusWidget();
    // No path may leave between here and setEnabled(true), or the window would stay disabled; this
    // is why exceptions from the printing are stored and raised again only at the end.
    m_w.window->setEnabled(false);
    TOnPrtForm* progress = m_forms.OnPrtForm;
    if (progress)
        progress->ShowProgress();

    OutputPane* out = m_w.panes.out;
    OutputPane* err = m_w.panes.err;
    PrintChannel channel(*printer);
    QString failure;              // the first failure is the one reported
    std::exception_ptr exception; // anything else, memory running out say
    try {
        channel.Open();
        // The inner try separates failures after the start, shown with one general text, from a
        // failure of Open, whose own message names the printer.
        try {
            channel.SetFont(out->font());
            if (m_w.printItems[1]->isChecked()) {
                PrintLines(channel, out->ScreenLines());
            } else if (m_w.printItems[2]->isChecked()) {
                PrintLines(channel, err->ScreenLines());
            } else if (m_w.arrival && m_w.arrival->IsShown()) {
                PrintLines(channel, m_w.arrival->Pane()->ScreenLines());
            } else {
                PrintLines(channel, out->ScreenLines());
                channel.WriteLn();
                PrintLines(channel, err->ScreenLines());
            }
        } catch (const EInOutError&) {
            failure = QStringLiteral("印刷エラー");
        }
    } catch (const EInOutError& e) {
        failure = e.message();
    } catch (...) {
        exception = std::current_exception();
    }

    // Clean-up in every case.
    try {
        // Close also runs after a failed Open or a cancel, and it can report a printer failure of
        // its own.
        channel.Close();
    } catch (const EInOutError& e) {
        // A failure of Close counts only when nothing went wrong before, so at most one of failure
        // and exception is ever set.
        if (failure.isEmpty() && !exception)
            failure = e.message();
    } catch (...) {
        if (failure.isEmpty() && !exception)
            exception = std::current_exception();
    }
    // Enabling comes before setFocus, since a disabled widget does not take the focus. The
    // QPointer is null if the control was deleted meanwhile.
    m_w.window->setEnabled(true);
    if (focus)
        focus->setFocus();
    if (progress)
        progress->hide();
    // Reported last, so that the box or the exception meets a window already enabled and no
    // progress form.
    if (!failure.isEmpty())
        ShowErrorBox(failure);
    else if (exception)
        std::rethrow_exception(exception);
}
