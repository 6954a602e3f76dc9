// Composing the command line: the command mode and the window caption, the
// active command (a registered template, or the one the program's switches
// give), files chosen, dropped or picked as a folder and put into the line,
// the run history (its menu, Up and Down in the line, running the last line
// again) and the list of registered commands. It touches the command-line
// widgets, menus and items it is handed, the window's caption, and the
// settings object; a line is run through the function the window hands in.
#pragma once

#include "KelvaneForms.h"

#include "Compose.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QEvent;
class QFileDialog;
class QLineEdit;
class QMenu;
class QToolButton;
class QWidget;
class TBrowseDialog;
class TKelvaneReg;
enum class TOKButtonState;

class Composition final : public QObject {
    Q_OBJECT

public:
    struct Widgets {
        QWidget* window = nullptr; // caption, drop target and parent of the pickers
        QLineEdit* cmdline = nullptr;
        QToolButton* blueBtn = nullptr;   // shown in command mode
        QToolButton* yellowBtn = nullptr; // shown in edit mode
        QMenu* recentMenu = nullptr;
        QAction* recentNone = nullptr; // the placeholder of an empty history
        QMenu* toolMenu = nullptr;
        QAction* toolNone = nullptr; // the placeholder of an empty command list
        QAction* fileRunItem = nullptr;
        QAction* fileItem = nullptr;
        QAction* folderItem = nullptr;
        QAction* cmdCanItem = nullptr;
        QAction* setCmdItem = nullptr;
        QAction* rerunItem = nullptr;
    };
    // reg and forms are the window's: read at each use, as they change.
    Composition(const Widgets& widgets, const std::unique_ptr<TKelvaneReg>& reg,
                const KelvaneForms& forms, std::function<void(const QString&)> runCommand);
    ~Composition() override;

    QString ActiveCmd;
    int ActiveCmdIndex = -1;
    TBrowseDialog* FolderDlg = nullptr;
    QFileDialog* FileOpenDlg = nullptr;

    // The registered command at index becomes the active command.
    void SelectCommand(int index);
    // The program's arguments: a command line becomes the active command,
    // -xN the N-th registered one. False (after the usage on standard error
    // and in its box) when the program is to end.
    bool ParseSwitches(const QStringList& args);
    void SetCommandMode(bool value);
    bool IsCommandMode() const;
    // After a run or a clear: command mode when there is an active command.
    void RestoreMode() { SetCommandMode(!ActiveCmd.isEmpty()); }
    void UpdateCaption();
    QString CommandTitle(int index) const;
    void RebuildRecentMenu();
    void RebuildToolMenu();
    void WMCommand(int id);

    // Composes the base text (ActiveCmd in command mode, else the text of
    // the command line) with fileName into the line; true when a placeholder
    // is left.
    bool InsertFile(const QString& fileName);
    // Application-wide: takes files dropped anywhere on the window.
    bool HandleAppMessage(QObject* watched, QEvent* event);
    void FolderDlgInitialized(TBrowseDialog* sender, QWidget* wnd, const QString& path,
                              QString& showText, TOKButtonState& okButtonState);
    // The folder picker under title, opened on start; the chosen folder,
    // empty when the user cancels.
    QString ChooseFolder(const QString& title, const QString& start);
    // A typed line ends the walk through the history.
    void EndHistoryWalk() { m_historyIndex = -1; }

public slots:
    void FileRunItemClick();
    void FileItemClick();
    void FolderItemClick();
    void CmdCanItemClick();
    void SetCmdItemClick();
    void RerunItemClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ChooseFile(const QString& title, QString& fileName);
    void ComposeAndRun(const QString& fileName);
    bool WalkHistory(int step);

    Widgets m_w;
    const std::unique_ptr<TKelvaneReg>& m_reg;
    const KelvaneForms& m_forms;
    std::function<void(const QString&)> m_runCommand;
    kelvane::CmdlineComposer m_composer;
    QString m_lastFile;
    QString m_folderDlgTitle;
    // Up and Down in the command line: the history entry shown (-1: none),
    // and what the user had typed before walking.
    int m_historyIndex = -1;
    QString m_typedLine;
};
