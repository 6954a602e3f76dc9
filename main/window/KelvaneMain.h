// The main window: command line, mode buttons, the two result panes, the
// status bar and the menus. It builds its units on its widgets (the status
// panels, the layout, composition, the edit, tag jump, save and print
// commands, the menus' shortcuts) and wires them together; itself it runs
// the commands and keeps the window's life cycle and its settings.
#pragma once

#include "KelvaneForms.h"
#include "StatusPanels.h"

#include <QMainWindow>
#include <QSet>
#include <memory>
#include <string_view>

class ArrivalView;
class CommandInput;
class Composition;
class EditCommands;
class MenuShortcuts;
class OutputPane;
class ProblemsPanel;
class QLabel;
class RegistryStore;
class RunController;
class RunNotice;
class SaveAndPrint;
class TagJumpNav;
class TKelvaneReg;
class WindowLayout;
struct WindowSettingsWidgets;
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
    using Forms = KelvaneForms;
    void SetForms(const Forms& forms) { m_forms = forms; }

    using enum StatusPanelId;

    TKelvaneReg* KelvaneReg() { return m_reg.get(); }
    QLabel* StatusPanel(int i) { return m_status->Panel(i); }
    RunController& Runner() { return *m_runner; }
    // The window's units.
    Composition& Compose() { return *m_compose; }
    EditCommands& Edits() { return *m_edits; }
    TagJumpNav& TagJumps() { return *m_tagJumps; }
    SaveAndPrint& Results() { return *m_results; }
    ArrivalView& Arrival() { return *m_arrival; }
    CommandInput& Input() { return *m_input; }
    ProblemsPanel& Problems() { return *m_problems; }
    RunNotice& Notice() { return *m_notice; }

    bool IsNT = true;

    void RunCommand(const QString& commandLine);
    bool IsRunning() const;
    // The folder commands run in and relative file names of messages are
    // taken from: the user's choice, else the folder Kelvane was started in.
    QString WorkingFolder() const { return m_workingFolder; }
    void SetWorkingFolder(const QString& folder);

    // The bytes collected into a pane by the last run (what an unedited
    // pane saves).
    std::string PaneBytes(const OutputPane* pane) const;

public slots:
    void ExecBtnClick();
    void StopItemClick();
    void WorkFolderItemClick();
    void ExitItemClick();
    void TopicItemClick();
    void AboutItemClick();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateUnits();
    void ConnectHandlers();
    WindowSettingsWidgets SettingsWidgets() const;
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormClose();
    void WMSize();
    void ExecuteAndCollect(const QString& commandLine);
    void ReportCommandError(const QString& commandLine);
    void UpdateByteCounts();
    // Hands the output collected since the last call to the panes.
    void TakeOutput();
    // Memory ran out during a run: the run ends and the panes keep what they hold.
    void GiveUpOutput();
    // While the panes' bytes wait for the disk, the run's pipes are not read.
    void WaitForDisk();
    // A pane ran out of memory while counting its rows.
    void CountOutOfMemory();
    // The pane's screen-line count in its panel, once it is known.
    void ShowLineCount(OutputPane* pane);
    // After the panes were emptied: no count pending or shown.
    void PanesCleared();

    std::unique_ptr<Ui::TKelvaneForm> ui;
    std::unique_ptr<TKelvaneReg> m_reg;
    RunController* m_runner = nullptr;
    std::unique_ptr<RegistryStore> m_settings; // until FormCreate hands it to m_reg
    QString m_launcherPath;
    Forms m_forms;
    std::unique_ptr<StatusPanels> m_status;
    std::unique_ptr<ArrivalView> m_arrival;
    std::unique_ptr<CommandInput> m_input;
    std::unique_ptr<WindowLayout> m_layout;
    // The units die before the widgets they were handed.
    std::unique_ptr<Composition> m_compose;
    std::unique_ptr<EditCommands> m_edits;
    std::unique_ptr<TagJumpNav> m_tagJumps;
    std::unique_ptr<SaveAndPrint> m_results;
    std::unique_ptr<MenuShortcuts> m_shortcuts;
    std::unique_ptr<ProblemsPanel> m_problems;
    std::unique_ptr<RunNotice> m_notice;
    bool m_outputLost = false;         // memory ran out while the panes took output
    QSet<OutputPane*> m_pendingCounts; // counted on workers: the panel waits for them
    bool m_shown = false;
    bool m_closePending = false;
    bool m_runRequested = false; // from RunCommand's start to its end
    int m_stopsBeforeStart = 0;  // Stops that came before the run's process existed
    QString m_startFolder;
    QString m_workingFolder;
};
