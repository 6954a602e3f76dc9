#include "KelvaneMain.h"

#include "About.h"
#include "AppLook.h"
#include "ArrivalView.h"
#include "CommandInput.h"
#include "Composition.h"
#include "EditCommands.h"
#include "HelpView.h"
#include "KeyboardAccess.h"
#include "MenuShortcuts.h"
#include "Messages.h"
#include "NarrowText.h"
#include "OutputPane.h"
#include "ProblemsPanel.h"
#include "RunController.h"
#include "RunNotice.h"
#include "SaveAndPrint.h"
#include "TagJumpNav.h"
#include "WindowLayout.h"
#include "WindowSettings.h"
#include "ui_KelvaneMain.h"

#include "ArgSplit.h"
#include "KelvaneRegs.h"
#include "RegistryStore.h"
#include "Runner.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

TKelvaneForm::TKelvaneForm(std::unique_ptr<RegistryStore> settings, const QString& launcherPath,
                           QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TKelvaneForm>()),
      m_settings(std::move(settings)), m_launcherPath(launcherPath),
      m_startFolder(QDir::currentPath()) {
    SubstituteWindowsFaceNames();
    ui->setupUi(this);
    m_runner = new RunController(this);
    connect(m_runner, &RunController::Progress, this, &TKelvaneForm::UpdateByteCounts);
    connect(m_runner, &RunController::OutputArrived, this, &TKelvaneForm::TakeOutput);
    m_status = std::make_unique<StatusPanels>(ui->StsBar);
    m_arrival = std::make_unique<ArrivalView>(
        ArrivalView::Widgets{ui->Panel3, ui->Splitter1, ui->StdOut, ui->StdErr, ui->ToolMenu});
    m_input = std::make_unique<CommandInput>(
        CommandInput::Widgets{ui->Panel3, ui->FileMenu, ui->RecentArgItem->menuAction()}, m_runner);
    m_layout = std::make_unique<WindowLayout>(WindowLayout::Widgets{
        this, ui->CmdPanel, ui->BlueBtn, ui->Cmdline, ui->ExecBtn, ui->Panel3, ui->Splitter1,
        ui->StdOut, ui->StdErr, m_arrival->Split(), m_input->Row()});
    connect(m_input.get(), &CommandInput::rowToggled, this, [this] { m_layout->Relayout(); });
    connect(m_input.get(), &CommandInput::Sent, this, [this](std::string_view bytes) {
        try {
            m_arrival->TakeInput(bytes);
        } catch (const std::bad_alloc&) {
            GiveUpOutput();
        }
    });
    CreateUnits();
    ConnectHandlers();
    FormCreate();
}

TKelvaneForm::~TKelvaneForm() {
    // The children die after ui: no focus change may reach this window then.
    disconnect(qApp, nullptr, this, nullptr);
    // A window that never closed (a usage error at start) writes nothing back.
    if (m_reg)
        m_reg->discard();
}

// Each unit gets the widgets it works on, the settings and the other forms.
void TKelvaneForm::CreateUnits() {
    const ResultPanes panes{ui->StdOut, ui->StdErr, m_arrival->Pane()};
    m_compose = std::make_unique<Composition>(
        Composition::Widgets{this, ui->Cmdline, ui->BlueBtn, ui->YellowBtn, ui->RecentArgItem,
                             ui->RecentItem, ui->ToolItem, ui->NoneCmdItem, ui->FileRunItem,
                             ui->FileItem, ui->FolderItem, ui->CmdCanItem, ui->SetCmdItem,
                             ui->RerunItem},
        m_reg, m_forms, [this](const QString& line) { RunCommand(line); });
    EditCommands::Widgets edit;
    edit.window = this;
    edit.cmdline = ui->Cmdline;
    edit.panes = panes;
    edit.editMenu = ui->EditItem;
    edit.undo = {ui->aUndoItem, ui->UndoItem};
    edit.cut = {ui->aCutItem, ui->CutItem};
    edit.copy = {ui->aCopyItem, ui->CopyItem};
    edit.paste = {ui->aPasteItem, ui->PasteItem};
    edit.selectAll = {ui->aSelectAllItem, ui->SelectAllItem};
    edit.clear = {ui->aClearItem, ui->ClearItem};
    edit.find = {ui->aFindItem, ui->FindItem};
    edit.findNext = {ui->aFindNextItem, ui->FindNextItem};
    edit.encAuto = ui->EncAutoItem;
    edit.encUtf8 = ui->EncUtf8Item;
    edit.encShiftJis = ui->EncShiftJisItem;
    edit.encEucJp = ui->EncEucJpItem;
    edit.fontItem = ui->FontItem;
    m_edits = std::make_unique<EditCommands>(edit, m_reg, m_forms);
    connect(m_edits.get(), &EditCommands::Cleared, this, &TKelvaneForm::PanesCleared);
    connect(m_edits.get(), &EditCommands::Cleared, m_arrival.get(), &ArrivalView::Clear);
    connect(m_edits.get(), &EditCommands::FindStatus, this,
            [this](const QString& text) { m_status->ShowFind(text); });
    // While a search runs, Esc stops it rather than the command.
    connect(m_edits.get(), &EditCommands::FindRunning, this, [this](bool running) {
        ui->StopItem->setShortcut(running ? QKeySequence() : QKeySequence(Qt::Key_Escape));
    });
    m_tagJumps = std::make_unique<TagJumpNav>(
        TagJumpNav::Widgets{this, panes, ui->TagJumpItem, ui->NextMessageItem, ui->PrevMessageItem,
                            ui->EditorItem},
        m_reg, m_forms, [this] { return WorkingFolder(); });
    m_problems = std::make_unique<ProblemsPanel>(
        ProblemsPanel::Widgets{this, panes, ui->ToolMenu, ui->EditorItem},
        [this] { return WorkingFolder(); },
        [this](OutputPane* pane, int64_t line, bool focusPane) {
            m_tagJumps->JumpToMessage(pane, line, focusPane);
        });
    m_tagJumps->SetStepper([this](int direction) { return m_problems->Step(direction); });
    connect(m_problems.get(), &ProblemsPanel::CountsChanged, this,
            [this](int errors, int warnings, int total) {
                m_status->ShowProblems(errors, warnings, total, m_problems->IsFull());
            });
    connect(m_edits.get(), &EditCommands::Cleared, m_problems.get(), &ProblemsPanel::Clear);
    m_notice = std::make_unique<RunNotice>(this, ui->ToolMenu, nullptr);
    const WindowSettingsWidgets targets = SettingsWidgets();
    m_results = std::make_unique<SaveAndPrint>(
        SaveAndPrint::Widgets{this, panes, targets.saveItems, targets.printItems, ui->SaveAsItem,
                              ui->PrintItem, m_arrival.get()},
        m_forms, [this] { return WorkingFolder(); });
    new KeyboardAccess(KeyboardAccess::Widgets{this,
                                               ui->BlueBtn,
                                               ui->YellowBtn,
                                               ui->Cmdline,
                                               ui->ExecBtn,
                                               ui->StdOut,
                                               ui->StdErr,
                                               {m_arrival->Pane(), m_input->Line()}});
    m_shortcuts = std::make_unique<MenuShortcuts>(
        this, QList<QMenu*>{ui->FileMenu, ui->EditItem, ui->ToolMenu, ui->HelpMenu},
        QList<QMenu*>{ui->FileMenu, ui->EditItem, ui->ToolMenu});
}

void TKelvaneForm::ConnectHandlers() {
    ui->StopItem->setShortcut(QKeySequence(Qt::Key_Escape));
    ui->StopItem->setShortcutContext(Qt::WindowShortcut);
    ui->StopItem->setEnabled(false);

    connect(ui->ExecBtn, &QPushButton::clicked, this, &TKelvaneForm::ExecBtnClick);
    // The window's default button: Enter in the command line presses it.
    connect(ui->Cmdline, &QLineEdit::returnPressed, ui->ExecBtn, &QPushButton::click);
    connect(ui->CmdExecItem, &QAction::triggered, this, &TKelvaneForm::ExecBtnClick);
    connect(ui->StopItem, &QAction::triggered, this, &TKelvaneForm::StopItemClick);
    connect(ui->WorkFolderItem, &QAction::triggered, this, &TKelvaneForm::WorkFolderItemClick);
    connect(ui->ExitItem, &QAction::triggered, this, &TKelvaneForm::ExitItemClick);
    connect(ui->TopicItem, &QAction::triggered, this, &TKelvaneForm::TopicItemClick);
    connect(ui->ModeItem, &QAction::triggered, this,
            [this] { m_compose->SetCommandMode(!m_compose->IsCommandMode()); });
    connect(ui->AboutItem, &QAction::triggered, this, &TKelvaneForm::AboutItemClick);
    connect(ui->FileMenu, &QMenu::aboutToShow, m_compose.get(), &Composition::RebuildRecentMenu);
    connect(ui->ToolMenu, &QMenu::aboutToShow, m_compose.get(), &Composition::RebuildToolMenu);
    for (OutputPane* pane : {ui->StdOut, ui->StdErr}) {
        // A large output may still be counted on worker threads when the run ends.
        connect(pane, &OutputPane::countChanged, this, [this, pane] {
            if (m_pendingCounts.contains(pane))
                ShowLineCount(pane);
        });
        connect(pane, &OutputPane::outOfMemory, this, &TKelvaneForm::CountOutOfMemory);
        connect(pane, &OutputPane::editRefused, this, [] {
            ShowMessage(QStringLiteral("出力が大きすぎるため、編集できません。"
                                       "検索と保存はできます。"));
        });
        connect(pane, &OutputPane::copyRefused, this, [] {
            ShowMessage(QStringLiteral("選択範囲が大きすぎるため、コピーできません。"
                                       "保存はできます。"));
        });
    }
}

// ---- start-up and lifecycle ----------------------------------------------

WindowSettingsWidgets TKelvaneForm::SettingsWidgets() const {
    return {const_cast<TKelvaneForm*>(this),
            ui->StdOut,
            ui->StdErr,
            {ui->SaveBothItem, ui->SaveStdOutItem, ui->SaveStdErrItem},
            {ui->PrtBothItem, ui->PrtStdOutItem, ui->PrtStdErrItem}};
}

void TKelvaneForm::FormCreate() {
    m_reg = std::make_unique<TKelvaneReg>(std::move(m_settings));
    ReportSettingsErrors(*m_reg);

    m_compose->ActiveCmd.clear();
    m_compose->ActiveCmdIndex = -1;
    if (!m_reg->ToolCmds.empty())
        m_compose->SelectCommand(0);

    if (const int paneHeight = LoadWindowSettings(*m_reg, SettingsWidgets()); paneHeight > 0)
        m_layout->SetInitialPaneHeight(paneHeight);

    m_problems->SetShown(m_reg->ProblemsShown != 0);
    m_notice->SetEnabled(m_reg->RunNotice != 0);
    m_input->SwitchItem()->setChecked(m_reg->SendInput != 0);

    const QString stored = FromNarrow(m_reg->WorkFolder);
    SetWorkingFolder(!stored.isEmpty() && QFileInfo(stored).isDir() ? stored : m_startFolder);

    IsNT = true;
}

void TKelvaneForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TKelvaneForm::FormShow() {
    m_compose->UpdateCaption();
    m_compose->SetCommandMode(true);
    m_shown = true;
}

void TKelvaneForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TKelvaneForm::FormActivate() {
    // Only the end-of-data rule of a run depends on the platform; every
    // platform other than the old consumer Windows behaves like NT.
    IsNT = true;
}

void TKelvaneForm::closeEvent(QCloseEvent* event) {
    if (IsRunning()) {
        // The run ends first; its loop closes the window once it is over.
        m_closePending = true;
        StopItemClick();
        event->ignore();
        return;
    }
    if (!m_reg) {
        event->accept();
        return;
    }
    FormClose();
    event->accept();
}

void TKelvaneForm::FormClose() {
    StoreWindowSettings(*m_reg, SettingsWidgets());
    m_reg->ProblemsShown = m_problems->IsShown() ? 1 : 0;
    m_reg->RunNotice = m_notice->IsEnabled() ? 1 : 0;
    m_reg->SendInput = m_input->Wanted() ? 1 : 0;
    m_reg->Save();
    ReportSettingsErrors(*m_reg);
    m_reg.reset();
}

void TKelvaneForm::ExitItemClick() {
    close();
}

void TKelvaneForm::TopicItemClick() {
    if (m_forms.HelpView)
        m_forms.HelpView->ShowTopic(QString());
}

void TKelvaneForm::AboutItemClick() {
    if (m_forms.AboutDlg)
        m_forms.AboutDlg->exec();
}

// The working folder is chosen with the same folder picker as a folder for
// the command line.
void TKelvaneForm::WorkFolderItemClick() {
    const QString folder =
        m_compose->ChooseFolder(QStringLiteral("作業フォルダの選択"), m_workingFolder);
    if (folder.isEmpty())
        return;
    SetWorkingFolder(folder);
    m_reg->WorkFolder = ToNarrow(folder);
}

void TKelvaneForm::SetWorkingFolder(const QString& folder) {
    m_workingFolder = folder;
    m_status->ShowFolder(folder);
}

// ---- layout --------------------------------------------------------------

void TKelvaneForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    WMSize();
}

void TKelvaneForm::WMSize() {
    if (ui->StdOut)
        ui->StdOut->viewport()->update();
}

// ---- running a command ---------------------------------------------------

void TKelvaneForm::ExecBtnClick() {
    RunCommand(ui->Cmdline->text());
}

// A run counts from the moment it is asked for, before its process exists.
bool TKelvaneForm::IsRunning() const {
    return m_runRequested || m_runner->IsRunning();
}

void TKelvaneForm::RunCommand(const QString& commandLine) {
    const QString line = FromNarrow(kelvane::TrimCommandLine(ToNarrow(commandLine)));
    if (line.isEmpty())
        return;
    if (IsRunning()) {
        // One run at a time: a second start is refused with a beep.
        MessageBeep(BeepType::Exclamation);
        return;
    }
    m_reg->AddRecent(ToNarrow(line));
    m_compose->EndHistoryWalk();

    // Stop is asked for from here on: a Stop before the process exists ends
    // the run as soon as it does (ExecuteAndCollect).
    m_runRequested = true;
    m_stopsBeforeStart = 0;
    ui->ExecBtn->setEnabled(false);
    ui->StopItem->setEnabled(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct BusyGuard {
        TKelvaneForm* form;
        ~BusyGuard() {
            form->m_runRequested = false;
            form->ui->StopItem->setEnabled(false);
            form->ui->ExecBtn->setEnabled(true);
            QApplication::restoreOverrideCursor();
        }
    };
    {
        BusyGuard guard{this};
        QApplication::processEvents();
        ExecuteAndCollect(line);
    }
    m_compose->RestoreMode();
    if (m_closePending)
        QTimer::singleShot(0, this, &QWidget::close);
}

void TKelvaneForm::ExecuteAndCollect(const QString& commandLine) {
    ui->StdErr->Clear();
    ui->StdOut->Clear();
    m_arrival->Clear();
    m_problems->Clear();
    m_pendingCounts.clear();
    m_outputLost = false;
    m_status->StartRun();
    if (!QFileInfo(m_workingFolder).isDir()) {
        ShowErrorBox(QStringLiteral("作業フォルダ %1 がありません").arg(m_workingFolder));
        return;
    }
    const int error = m_launcherPath.isEmpty()
                          ? ENOENT
                          : m_runner->Start(ToNarrow(m_launcherPath), ToNarrow(commandLine),
                                            ToNarrow(m_workingFolder), m_input->Wanted());
    if (error != 0) {
        ShowPlainBox(QStringLiteral("Spawn Error #%1").arg(error));
        return;
    }
    // Each Stop that came early counts: a second one does not wait for the grace time.
    for (int i = 0; i < std::min(m_stopsBeforeStart, 2); ++i)
        m_runner->Stop();
    m_status->ShowRunning();
    m_input->RunStarted();
    m_problems->RunStarted();
    // The panes take the output as it comes (TakeOutput).
    m_runner->WaitForEnd();
    m_input->RunEnded();
    m_problems->RunEnded();
    UpdateByteCounts();
    const RunController::Outcome& outcome = m_runner->LastOutcome();
    m_status->ShowOutcome(outcome);
    m_notice->RunEnded(commandLine, OutcomeText(outcome), outcome.elapsedMs);

    if (outcome.launcherExit != 0 && !outcome.stopped)
        ReportCommandError(commandLine);
    // A large output is still being counted: its panel follows when the count is done.
    ShowLineCount(ui->StdOut);
    ShowLineCount(ui->StdErr);
    // One box for a run that outgrew the memory, whichever step ran out.
    if (outcome.outputTooLarge)
        ShowMessage(QStringLiteral("出力が大きすぎるため、コマンドを中止しました。"
                                   "受け取った出力は保存できます。"));
    ui->StdOut->setFocus();
    if (!isActiveWindow())
        QApplication::alert(this);
}

// "Command Error", then the program and why it could not be started.
void TKelvaneForm::ReportCommandError(const QString& commandLine) {
    const RunController::Outcome& outcome = m_runner->LastOutcome();
    const std::vector<std::string> args = kelvane::SplitCommandLine(ToNarrow(commandLine));
    const QString program = args.empty() ? commandLine : FromNarrow(args.front());
    QString reason;
    if (outcome.launcherSignaled)
        reason =
            QStringLiteral("tessaly がシグナル %1 で終了しました").arg(outcome.launcherExit - 128);
    else if (outcome.launcherExit > 0)
        reason = FromNarrow(std::strerror(outcome.launcherExit));
    else
        reason = QStringLiteral("tessaly の終了状態を取得できません");
    ShowMessage(QStringLiteral("Command Error\n%1: %2").arg(program, reason));
}

void TKelvaneForm::UpdateByteCounts() {
    m_status->ShowByteCounts(m_runner->OutTotal(), m_runner->ErrTotal());
}

// A slot of the run's output signal: nothing may be thrown from here. When
// memory runs out, the run is ended through the controller and what the
// panes hold so far is kept.
void TKelvaneForm::TakeOutput() {
    if (m_outputLost)
        return;
    try {
        ui->StdOut->AppendBytes(m_runner->OutBytes());
        ui->StdErr->AppendBytes(m_runner->ErrBytes());
        m_arrival->Take(m_runner->OutBytes(), m_runner->ErrBytes(), m_runner->Arrivals());
    } catch (const std::bad_alloc&) {
        GiveUpOutput();
        return;
    }
    if (!m_runner->OutputHeld())
        WaitForDisk();
}

// A disk slower than the command: the pipes are left unread (the command
// waits on them) until the panes' temporary files have caught up, so that
// memory does not grow and the window never waits for the disk.
void TKelvaneForm::WaitForDisk() {
    const bool behind = ui->StdOut->WriteBacklogged() || ui->StdErr->WriteBacklogged();
    m_runner->HoldOutput(behind && !m_outputLost);
    if (behind)
        QTimer::singleShot(5, this, &TKelvaneForm::WaitForDisk);
}

// The panes take no more of this run's output, and the run is ended through
// the controller (one box when it ends).
void TKelvaneForm::GiveUpOutput() {
    if (m_outputLost)
        return;
    m_outputLost = true;
    QMetaObject::invokeMethod(m_runner, &RunController::AbortOutOfMemory, Qt::QueuedConnection);
}

// A pane ran out of memory while counting its rows: during a run, the run is
// ended as when the panes cannot take its output; afterwards, a box of its
// own unless the run's box has told it already.
void TKelvaneForm::CountOutOfMemory() {
    if (m_runner->IsRunning()) {
        GiveUpOutput();
        return;
    }
    if (m_outputLost || m_runner->LastOutcome().outputTooLarge)
        return;
    ShowMessage(QStringLiteral("メモリが足りないため、出力の行数を数えきれませんでした。"
                               "出力はすべて保存できます。"));
}

void TKelvaneForm::ShowLineCount(OutputPane* pane) {
    if (pane->IsCounting()) {
        m_pendingCounts.insert(pane);
        return;
    }
    m_pendingCounts.remove(pane);
    m_status->ShowLineCount(pane == ui->StdOut ? OutLinesPanel : ErrLinesPanel,
                            uint64_t(pane->ScreenLineCount()));
}

void TKelvaneForm::PanesCleared() {
    m_pendingCounts.clear();
    m_status->ClearCounts();
    m_compose->RestoreMode();
}

std::string TKelvaneForm::PaneBytes(const OutputPane* pane) const {
    return pane->Bytes();
}

// Every Stop after a run was asked for ends that run: before its process
// exists, the request waits for it.
void TKelvaneForm::StopItemClick() {
    if (m_runner->IsRunning())
        m_runner->Stop();
    else if (m_runRequested)
        ++m_stopsBeforeStart;
}
