// Saving and printing the results: the save and print targets (both panes,
// standard output or standard error), the save dialog and the writing of the
// result file, the print dialog and the printing of the panes' lines with
// the printing window's progress and stop. A failure is reported in a box
// where it happens. It touches the two panes, the items it is handed, the
// print setup and printing forms, and the window only to disable it while
// printing.
#pragma once

#include "KelvaneForms.h"
#include "ResultFile.h"
#include "ResultPanes.h"

#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>

class ArrivalView;
class PrintChannel;
class QAction;
class QActionGroup;
class QFileDialog;
class QPrintDialog;
class QPrinter;

class SaveAndPrint final : public QObject {
    Q_OBJECT

public:
    struct Widgets {
        QWidget* window = nullptr; // disabled while printing; parent of the dialogs
        ResultPanes panes;
        std::array<QAction*, 3> saveItems{};  // both, standard output, standard error
        std::array<QAction*, 3> printItems{}; // the same for printing
        QAction* saveAsItem = nullptr;
        QAction* printItem = nullptr;
        // While it is shown, "both" saves and prints the arrival order.
        const ArrivalView* arrival = nullptr;
    };
    // workingFolder: the folder the commands run in, where the save dialog
    // opens first.
    SaveAndPrint(const Widgets& widgets, const KelvaneForms& forms,
                 std::function<QString()> workingFolder);
    ~SaveAndPrint() override;

    // The print dialog step: the printer to print on, or none when the user
    // cancels. Tests put a printer of their own here in place of the dialog.
    std::function<QPrinter*()> PrintDialogHook;
    // Writes every line behind the margin, stopping when the printing
    // window reports a stop.
    void PrintLines(PrintChannel& channel, const QStringList& lines);

public slots:
    void SaveBothItemClick(QAction* item);
    void SaveAsItemClick();
    void PrintItemClick();

private:
    QPrinter* ExecPrintDialog();
    // Writes the result file for the save area to name; a failure is
    // reported in a box.
    void SaveResults(const QString& name);
    void SaveArrivalOrder(const QString& name, kelvane::SavedBreaks breaks);

    Widgets m_w;
    const KelvaneForms& m_forms;
    std::function<QString()> m_workingFolder;
    QActionGroup* m_saveGroup = nullptr;
    QActionGroup* m_printGroup = nullptr;
    QFileDialog* ResultSaveDlg = nullptr;
    QPrintDialog* PrintDialog1 = nullptr;
    QString m_lastSaveName;
    std::shared_ptr<QPrinter> m_printer; // shared_ptr: QPrinter stays incomplete here
};
