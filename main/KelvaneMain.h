// The main window: command line, mode buttons, the two result panes, the
// status bar and the menus.
#pragma once

#include "Compose.h"
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QAction;
class QFileDialog;
class TBrowseDialog;
enum class TOKButtonState;
class QActionGroup;
class QKeyEvent;
class QLabel;
class QMenu;
class OutputPane;
class QFontDialog;
class QPrintDialog;
class QPrinter;
class PrintChannel;
class TAboutDlg;
class TCmdForm;
class TFindDlg;
class THelpView;
class TOnPrtForm;
class TPrintDlg;
class TSetCmdForm;
class TSetEditorForm;
class TKelvaneReg;
class RegistryStore;
class RunController;
namespace Ui {
class TKelvaneForm;
}

class TKelvaneForm final : public QMainWindow {
    Q_OBJECT

public:
    // settings: the store this window loads at creation and writes back at
    // close. launcherPath: tessaly, or empty when none was found.
    TKelvaneForm(std::unique_ptr<RegistryStore> settings, const QString& launcherPath,
                 QWidget* parent = nullptr);
    ~TKelvaneForm() override;

    // The other forms of the program, created after the main window.
    struct Forms {
        TAboutDlg* AboutDlg = nullptr;
        TSetCmdForm* SetCmdForm = nullptr;
        TFindDlg* FindDlg = nullptr;
        TCmdForm* CmdForm = nullptr;
        TPrintDlg* PrintDlg = nullptr;
        TOnPrtForm* OnPrtForm = nullptr;
        TSetEditorForm* SetEditorForm = nullptr;
        THelpView* HelpView = nullptr;
    };
    void SetForms(const Forms& forms) { m_forms = forms; }

    // The status bar's panels, left to right: the seven of the original
    // window (the last of which, unused there, shows the working folder),
    // then the outcome of the last run.
    enum StatusPanelId {
        OutLabelPanel,
        OutBytesPanel,
        OutLinesPanel,
        ErrLabelPanel,
        ErrBytesPanel,
        ErrLinesPanel,
        FolderPanel,
        OutcomePanel,
        PanelCount
    };

    TKelvaneReg* KelvaneReg() { return m_reg.get(); }
    QLabel* StatusPanel(int i) { return m_panels[i]; }
    RunController& Runner() { return *m_runner; }

    bool ParseSwitches(const QStringList& args);

    QString ActiveCmd;
    int ActiveCmdIndex = -1;
    bool IsNT = true;

    void SetCommandMode(bool value);
    bool IsCommandMode() const;
    void UpdateCaption();
    QString CommandTitle(int index) const;

    void RunCommand(const QString& commandLine);
    bool IsRunning() const;
    // The folder commands run in and relative file names of messages are
    // taken from: the user's choice, else the folder Kelvane was started in.
    QString WorkingFolder() const { return m_workingFolder; }
    void SetWorkingFolder(const QString& folder);
    void WMCommand(int id);
    void RebuildRecentMenu();
    void RebuildToolMenu();

    // The bytes collected into a pane by the last run (what an unedited
    // pane saves).
    std::string_view PaneBytes(const OutputPane* pane) const;

public slots:
    void ExecBtnClick();
    void StopItemClick();
    void RerunItemClick();
    void WorkFolderItemClick();
    void ExitItemClick();
    void TopicItemClick();
    void AboutItemClick();
    void BlueBtnClick();
    void YellowBtnClick();
    void FileMenuClick();
    void ToolMenuClick();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormClose();
    void CmdPanelResize();
    void Panel3CanResize();
    void LayoutPanes();
    void WMSize();
    QAction* MenuShortcut(const QKeyEvent* event) const;
    bool FilterMenuShortcut(QObject* watched, QEvent* event);
    void RefreshMenuStates();
    void CreateStatusBar();
    void CreateMenus();
    void ConnectHandlers();
    void ExecuteAndCollect(const QString& commandLine);
    void ShowOutcome();
    void ReportCommandError(const QString& commandLine);
    bool WalkHistory(int step);
    void UpdateByteCounts();
    // Hands the output collected since the last call to the panes.
    void TakeOutput();
    // The pane's screen-line count in its panel, once it is known.
    void ShowLineCount(OutputPane* pane);
    void ClearRunPanels();

    std::unique_ptr<Ui::TKelvaneForm> ui;
    std::unique_ptr<TKelvaneReg> m_reg;
    RunController* m_runner = nullptr;
    std::unique_ptr<RegistryStore> m_settings; // until FormCreate hands it to m_reg
    QString m_launcherPath;
    Forms m_forms;
    QLabel* m_panels[PanelCount] = {};
    QMenu* AreaPopup = nullptr;
    QActionGroup* m_saveGroup = nullptr;
    QActionGroup* m_printGroup = nullptr;
    bool m_outputLost = false;         // memory ran out while the panes took output
    QSet<OutputPane*> m_pendingCounts; // counted on workers: the panel waits for them
    int m_initialPaneHeight = 71;
    bool m_panesLaidOut = false;
    bool m_outAbsorbs = false;
    bool m_shown = false;
    bool m_closePending = false;
    std::string m_thousandsSeparator = ",";
    QString m_startFolder;
    QString m_workingFolder;
    QString m_folderDlgTitle;
    // Up and Down in the command line: the history entry shown (-1: none),
    // and what the user had typed before walking.
    int m_historyIndex = -1;
    QString m_typedLine;

    // Composition, folder picker and command registration (KelvaneMainCompose.cpp)
public:
    // Composes the base text (ActiveCmd in command mode, else the text of
    // Cmdline) with fileName into Cmdline; true when a placeholder is left.
    bool InsertFile(const QString& fileName);
    // Application-wide: takes files dropped anywhere on this window.
    bool HandleAppMessage(QObject* watched, QEvent* event);
    void FolderDlgInitialized(TBrowseDialog* sender, QWidget* wnd, const QString& path,
                              QString& showText, TOKButtonState& okButtonState);
    TBrowseDialog* FolderDlg = nullptr;
    QFileDialog* FileOpenDlg = nullptr;

public slots:
    void FileRunItemClick();
    void FileItemClick();
    void FolderItemClick();
    void CmdCanItemClick();
    void SetCmdItemClick();

private:
    void SetUpComposition();
    bool ChooseFile(const QString& title, QString& fileName);
    void ComposeAndRun(const QString& fileName);
    kelvane::CmdlineComposer m_composer;
    QString m_lastFile;

    // Results: edit, find, font, tag jump, save and print (KelvaneMainResults.cpp)
public:
    // The print dialog step: the printer to print on, or none when the user
    // cancels. Tests put a printer of their own here in place of the dialog.
    std::function<QPrinter*()> PrintDialogHook;
    // Writes every line behind the margin, stopping when the printing
    // window reports a stop.
    void PrintLines(PrintChannel& channel, const QStringList& lines);

public slots:
    void EditItemClick();
    void AreaPopupPopup();
    void EncodingItemClick(QAction* item);
    void aUndoItemClick();
    void aCutItemClick();
    void aCopyItemClick();
    void aPasteItemClick();
    void aSelectAllItemClick();
    void aClearItemClick();
    void aFindItemClick();
    void aFindNextItemClick();
    void FontItemClick();
    void TagJumpItemClick();
    void NextMessageItemClick();
    void PrevMessageItemClick();
    void EditorItemClick();
    void SaveAsItemClick();
    void SaveBothItemClick(QAction* item);
    void PrintItemClick();

private:
    void SetUpResults();
    QWidget* ActiveControl() const;
    // The result pane that w is, or holds as its edited document; else none.
    OutputPane* AsPane(QWidget* w) const;
    // The pane the encoding items act on: the one with the focus, else StdOut.
    OutputPane* EncodingPane() const;
    void UpdateEncodingChecks();
    void SetEditEnabling(QAction* undo, QAction* cut, QAction* copy, QAction* paste, QAction* find,
                         QAction* findNext);
    QPrinter* ExecPrintDialog();
    OutputPane* TagJumpPane() const;
    void JumpToLine(const QString& line);
    bool DoubleClickJump(OutputPane* pane, const QPoint& globalPos);
    void StepMessage(int direction);
    // What saving writes for a pane: the collected bytes while it is
    // unedited, else its text encoded (kept in storage).
    std::string_view PaneSaveBytes(const OutputPane* pane, QByteArray& storage) const;
    QFileDialog* ResultSaveDlg = nullptr;
    QFontDialog* FontDlg = nullptr;
    QPrintDialog* PrintDialog1 = nullptr;
    QString m_lastSaveName;
    QActionGroup* m_encodingGroup = nullptr;
    QPointer<OutputPane> m_messagePane;  // where stepping through the messages last stopped
    std::shared_ptr<QPrinter> m_printer; // shared_ptr: QPrinter stays incomplete here
};
