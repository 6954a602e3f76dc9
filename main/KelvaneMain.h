// The main window: command line, mode buttons, the two result panes, the
// status bar and the menus.
#pragma once

#include "Compose.h"
#include <QMainWindow>
#include <QPointer>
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
class QPlainTextEdit;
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
namespace kelvane {
class ByteBuffer;
class RunSession;
} // namespace kelvane
namespace Ui {
class TKelvaneForm;
}

class TKelvaneForm final : public QMainWindow {
    Q_OBJECT

public:
    // settingsPath: the settings file this window loads at creation and
    // writes at close. launcherPath: tessaly, or empty when none was found.
    TKelvaneForm(const QString& settingsPath, const QString& launcherPath,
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

    Ui::TKelvaneForm& form() { return *ui; }
    TKelvaneReg* KelvaneReg() { return m_reg.get(); }
    QLabel* StatusPanel(int i) { return m_panels[i]; }

    bool ParseSwitches(const QStringList& args);

    QString ActiveCmd;
    int ActiveCmdIndex = -1;
    bool IsNT = true;

    void SetCommandMode(bool value);
    bool IsCommandMode() const;
    void UpdateCaption();
    QString CommandTitle(int index) const;

    void RunCommand(const QString& commandLine);
    // The folder the last or next command runs in; relative names in its
    // output are read against it.
    QString WorkingFolder() const;
    bool IsRunning() const { return m_run != nullptr; }
    void WMCommand(int id);
    void RebuildRecentMenu();
    void RebuildToolMenu();

    // The bytes collected into a pane by the last run (what an unedited
    // pane saves).
    std::string_view PaneBytes(const QPlainTextEdit* pane) const;

public slots:
    void ExecBtnClick();
    void StopItemClick();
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
    void CollectRun();
    void UpdateByteCounts();
    void LoadPane(QPlainTextEdit* pane, kelvane::ByteBuffer bytes, int linePanel);
    void ClearRunPanels();

    std::unique_ptr<Ui::TKelvaneForm> ui;
    std::unique_ptr<TKelvaneReg> m_reg;
    std::unique_ptr<kelvane::RunSession> m_run;
    QString m_settingsPath;
    QString m_launcherPath;
    Forms m_forms;
    QLabel* m_panels[7] = {};
    QMenu* AreaPopup = nullptr;
    QActionGroup* m_saveGroup = nullptr;
    QActionGroup* m_printGroup = nullptr;
    std::unique_ptr<kelvane::ByteBuffer> m_outBytes;
    std::unique_ptr<kelvane::ByteBuffer> m_errBytes;
    int m_initialPaneHeight = 71;
    bool m_panesLaidOut = false;
    bool m_outAbsorbs = false;
    bool m_shown = false;
    bool m_closePending = false;
    int m_runSerial = 0;
    std::string m_thousandsSeparator = ",";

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
    void SetEditEnabling(QAction* undo, QAction* cut, QAction* copy, QAction* paste, QAction* find,
                         QAction* findNext);
    QPrinter* ExecPrintDialog();
    QPlainTextEdit* TagJumpPane() const;
    void JumpToLine(const QString& line);
    bool DoubleClickJump(QPlainTextEdit* pane, const QPoint& pos);
    void StepMessage(int direction);
    // What saving writes for a pane: the collected bytes while it is
    // unedited, else its text encoded (kept in storage).
    std::string_view PaneSaveBytes(const QPlainTextEdit* pane, QByteArray& storage) const;
    QFileDialog* ResultSaveDlg = nullptr;
    QFontDialog* FontDlg = nullptr;
    QPrintDialog* PrintDialog1 = nullptr;
    QString m_lastSaveName;
    QPointer<QPlainTextEdit> m_messagePane; // where stepping through the messages last stopped
    std::shared_ptr<QPrinter> m_printer;    // shared_ptr: QPrinter stays incomplete here
};
