#include "KelvaneMain.h"

#include "About.h"
#include "AppLook.h"
#include "HelpView.h"
#include "KelvaneRegs.h"
#include "Messages.h"
#include "OutputPane.h"
#include "RunController.h"
#include "ui_KelvaneMain.h"

#include "ArgSplit.h"
#include "NumberFormat.h"
#include "RegistryStore.h"
#include "Runner.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QRadialGradient>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Menu command identifiers of the dynamic entries.
constexpr int RecentBase = 100;
constexpr int ToolBase = 200;
constexpr char IdProperty[] = "kelvaneCommandId";

// A 12 x 12 shaded ball for the mode buttons.
QIcon BallGlyph(const QColor& color) {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient gradient(QPointF(4.5, 4.0), 7.5, QPointF(4.0, 3.5));
    gradient.setColorAt(0.0, Qt::white);
    gradient.setColorAt(0.45, color);
    gradient.setColorAt(1.0, color.darker(220));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(QRectF(0.5, 0.5, 11, 11));
    return QIcon(pixmap);
}

// A status panel: at least its design width when there is room, and never
// narrower than its text, so a count is never cut; when the window is too
// narrow for every panel at its design width, the panels give up room down
// to their texts (and the window cannot be made narrower than the texts).
// An elastic panel instead keeps its design width, takes the room left over,
// and shows as much of the end of its text as fits.
class StatusPanelLabel final : public QLabel {
public:
    StatusPanelLabel(const QString& text, int designWidth, bool elastic, QWidget* parent)
        : QLabel(text, parent), m_designWidth(designWidth), m_elastic(elastic) {}
    QSize sizeHint() const override {
        QSize size = QLabel::sizeHint();
        if (m_elastic)
            size.setWidth(m_designWidth);
        else if (!text().isEmpty() || m_designWidth > 0)
            size.setWidth(std::max(m_designWidth, size.width()));
        return size;
    }
    QSize minimumSizeHint() const override {
        return m_elastic ? QSize(m_designWidth, QLabel::minimumSizeHint().height())
                         : QLabel::minimumSizeHint();
    }
    void SetElasticText(const QString& text) {
        m_fullText = text;
        Elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        if (m_elastic)
            Elide();
    }

private:
    void Elide() {
        setText(fontMetrics().elidedText(m_fullText, Qt::ElideLeft,
                                         std::max(0, contentsRect().width())));
    }

    int m_designWidth;
    bool m_elastic;
    QString m_fullText;
};

QString ToQ(const std::string& s) {
    return QString::fromLocal8Bit(s);
}

// The settings errors not shown yet, in one box: the user learns that the settings were not
// read or will not be kept, and why.
void ReportSettingsErrors(TKelvaneReg& reg) {
    const std::string errors = reg.TakeErrors();
    if (!errors.empty())
        ShowErrorBox(QStringLiteral("設定ファイルを読み書きできません\n") + ToQ(errors));
}

// A menu entry's text as it is: "&" would mark an access key.
QString MenuEntryText(QString text) {
    return text.replace(u'&', QStringLiteral("&&"));
}

// A caption as it is: "[*]" would be the window's modified marker.
QString CaptionText(QString text) {
    return text.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

// A stored size no larger than the screen's available area.
QSize FitToScreen(QSize size) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    return size;
}

// Whole number for the -x switch: anything else, the empty text included, is -1.
int SwitchNumber(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : -1;
}

} // namespace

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
    CreateStatusBar();
    CreateMenus();
    ConnectHandlers();
    FormCreate();
    SetUpComposition();
    SetUpResults();
}

TKelvaneForm::~TKelvaneForm() {
    // The children die after ui: no focus change may reach this window then.
    disconnect(qApp, nullptr, this, nullptr);
    // A window that never closed (a usage error at start) writes nothing back.
    if (m_reg)
        m_reg->discard();
}

void TKelvaneForm::CreateStatusBar() {
    struct PanelDesign {
        const char* text;
        int width;
        Qt::Alignment alignment;
        bool lowered;
    };
    // The design widths, kept while the window has room (StatusPanelLabel);
    // the folder takes what is left. The outcome panel shows only after a run.
    static const PanelDesign design[PanelCount] = {
        {"stdout", 55, Qt::AlignCenter, false}, {"", 120, Qt::AlignRight, true},
        {"", 100, Qt::AlignRight, true},        {"stderr", 55, Qt::AlignCenter, false},
        {"", 120, Qt::AlignRight, true},        {"", 100, Qt::AlignRight, true},
        {"", 50, Qt::AlignLeft, false},         {"", 0, Qt::AlignCenter, true},
    };
    QStatusBar* bar = ui->StsBar;
    bar->setFixedHeight(20);
    bar->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
    auto* strip = new QWidget(bar);
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (int i = 0; i < PanelCount; ++i) {
        auto* label = new StatusPanelLabel(QString::fromLatin1(design[i].text), design[i].width,
                                           i == FolderPanel, strip);
        label->setObjectName(QStringLiteral("StsPanel%1").arg(i));
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        label->setAlignment(design[i].alignment | Qt::AlignVCenter);
        label->setFrameStyle(design[i].lowered ? (QFrame::Panel | QFrame::Sunken)
                                               : QFrame::NoFrame);
        label->setContentsMargins(2, 0, 2, 0);
        layout->addWidget(label, i == FolderPanel ? 1 : 0);
        m_panels[i] = label;
    }
    m_panels[OutcomePanel]->hide();
    bar->addWidget(strip, 1);
}

void TKelvaneForm::CreateMenus() {
    m_saveGroup = new QActionGroup(this);
    for (QAction* a : {ui->SaveBothItem, ui->SaveStdOutItem, ui->SaveStdErrItem})
        m_saveGroup->addAction(a);
    m_printGroup = new QActionGroup(this);
    for (QAction* a : {ui->PrtBothItem, ui->PrtStdOutItem, ui->PrtStdErrItem})
        m_printGroup->addAction(a);

    AreaPopup = new QMenu(this);
    AreaPopup->setObjectName(QStringLiteral("AreaPopup"));
    AreaPopup->addAction(ui->UndoItem);
    AreaPopup->addSeparator();
    AreaPopup->addActions({ui->CutItem, ui->CopyItem, ui->PasteItem});
    AreaPopup->addSeparator();
    AreaPopup->addActions({ui->SelectAllItem, ui->ClearItem});
    AreaPopup->addSeparator();
    AreaPopup->addActions({ui->FindItem, ui->FindNextItem});

    ui->RecentItem->setEnabled(false);
    ui->NoneCmdItem->setEnabled(false);
    ui->StopItem->setShortcut(QKeySequence(Qt::Key_Escape));
    ui->StopItem->setShortcutContext(Qt::WindowShortcut);
    ui->StopItem->setEnabled(false);
}

void TKelvaneForm::ConnectHandlers() {
    ui->BlueBtn->setIcon(BallGlyph(QColor(0, 200, 210)));
    ui->YellowBtn->setIcon(BallGlyph(QColor(240, 210, 0)));
    ui->BlueBtn->setIconSize(QSize(12, 12));
    ui->YellowBtn->setIconSize(QSize(12, 12));

    connect(ui->ExecBtn, &QPushButton::clicked, this, &TKelvaneForm::ExecBtnClick);
    // The window's default button: Enter in the command line presses it.
    connect(ui->Cmdline, &QLineEdit::returnPressed, ui->ExecBtn, &QPushButton::click);
    connect(ui->CmdExecItem, &QAction::triggered, this, &TKelvaneForm::ExecBtnClick);
    connect(ui->StopItem, &QAction::triggered, this, &TKelvaneForm::StopItemClick);
    connect(ui->RerunItem, &QAction::triggered, this, &TKelvaneForm::RerunItemClick);
    connect(ui->WorkFolderItem, &QAction::triggered, this, &TKelvaneForm::WorkFolderItemClick);
    // Typing ends a walk through the history.
    connect(ui->Cmdline, &QLineEdit::textEdited, this, [this] { m_historyIndex = -1; });
    connect(ui->ExitItem, &QAction::triggered, this, &TKelvaneForm::ExitItemClick);
    connect(ui->TopicItem, &QAction::triggered, this, &TKelvaneForm::TopicItemClick);
    connect(ui->AboutItem, &QAction::triggered, this, &TKelvaneForm::AboutItemClick);
    connect(ui->BlueBtn, &QToolButton::clicked, this, &TKelvaneForm::BlueBtnClick);
    connect(ui->YellowBtn, &QToolButton::clicked, this, &TKelvaneForm::YellowBtnClick);
    connect(ui->FileMenu, &QMenu::aboutToShow, this, &TKelvaneForm::FileMenuClick);
    connect(ui->ToolMenu, &QMenu::aboutToShow, this, &TKelvaneForm::ToolMenuClick);
    for (OutputPane* pane : {ui->StdOut, ui->StdErr}) {
        connect(pane, &OutputPane::contextMenuRequested, this,
                [this](const QPoint& globalPos) { AreaPopup->popup(globalPos); });
        // A large output may still be counted on worker threads when the run ends.
        connect(pane, &OutputPane::countChanged, this, [this, pane] {
            if (m_pendingCounts.contains(pane))
                ShowLineCount(pane);
        });
    }

    ui->CmdPanel->installEventFilter(this);
    ui->Cmdline->installEventFilter(this);
    ui->Panel3->installEventFilter(this);
    // The menus' key combinations must win over the edit controls' own
    // bindings (Ctrl+E, Ctrl+K, ...) anywhere in this window.
    qApp->installEventFilter(this);
}

// The menu action whose key combination event is, or none.
QAction* TKelvaneForm::MenuShortcut(const QKeyEvent* event) const {
    const QKeySequence pressed(event->keyCombination());
    for (QMenu* menu : {ui->FileMenu, ui->EditItem, ui->ToolMenu, ui->HelpMenu}) {
        for (QAction* a : menu->actions()) {
            if (!a->shortcut().isEmpty() &&
                a->shortcut().matches(pressed) == QKeySequence::ExactMatch)
                return a;
            if (QMenu* sub = a->menu()) {
                for (QAction* b : sub->actions())
                    if (!b->shortcut().isEmpty() &&
                        b->shortcut().matches(pressed) == QKeySequence::ExactMatch)
                        return b;
            }
        }
    }
    return nullptr;
}

// A menu shortcut pressed in this window: its menu is brought up to date (as
// when it opens), then the shortcut goes to the menu; the key of a disabled
// item is consumed and does nothing.
bool TKelvaneForm::FilterMenuShortcut(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    QAction* action = MenuShortcut(key);
    if (!action)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        RefreshMenuStates();
        return true; // not accepted: the shortcut map gets the key
    }
    return !action->isEnabled(); // KeyPress of a disabled item's shortcut
}

// ---- start-up and lifecycle ----------------------------------------------

void TKelvaneForm::FormCreate() {
    m_reg = std::make_unique<TKelvaneReg>(std::move(m_settings));
    ReportSettingsErrors(*m_reg);

    ActiveCmd.clear();
    ActiveCmdIndex = -1;
    if (!m_reg->ToolCmds.empty()) {
        ActiveCmdIndex = 0;
        ActiveCmd = ToQ(m_reg->ToolCmds[0]);
    }

    QFont paneFont = PaneFont(ToQ(m_reg->FontName));
    if (m_reg->FontSize > 0)
        paneFont.setPointSize(m_reg->FontSize);
    ui->StdOut->setFont(paneFont);
    ui->StdErr->setFont(paneFont);

    if (m_reg->WindowState < 0) {
        setWindowState(Qt::WindowNoState);
    } else {
        // Qt drops a maximised state on a later resize, so the stored size
        // goes in first and becomes the normal size behind the state.
        if (m_reg->Width > 0 || m_reg->Height > 0)
            resize(FitToScreen(QSize(m_reg->Width > 0 ? m_reg->Width : width(),
                                     m_reg->Height > 0 ? m_reg->Height : height())));
        if (m_reg->PaneHeight > 0)
            m_initialPaneHeight = m_reg->PaneHeight;
        switch (m_reg->WindowState) {
        case 1:
            setWindowState(Qt::WindowMinimized);
            break;
        case 2:
            setWindowState(Qt::WindowMaximized);
            break;
        default:
            setWindowState(Qt::WindowNoState);
            break;
        }
    }

    QAction* saveItems[] = {ui->SaveBothItem, ui->SaveStdOutItem, ui->SaveStdErrItem};
    if (m_reg->SaveTarget >= 0 && m_reg->SaveTarget <= 2)
        saveItems[m_reg->SaveTarget]->setChecked(true);
    QAction* printItems[] = {ui->PrtBothItem, ui->PrtStdOutItem, ui->PrtStdErrItem};
    if (m_reg->PrintTarget >= 0 && m_reg->PrintTarget <= 2)
        printItems[m_reg->PrintTarget]->setChecked(true);

    const QString stored = ToQ(m_reg->WorkFolder);
    SetWorkingFolder(!stored.isEmpty() && QFileInfo(stored).isDir() ? stored : m_startFolder);

    IsNT = true;
}

bool TKelvaneForm::ParseSwitches(const QStringList& args) {
    for (const QString& arg : args) {
        if (arg.isEmpty())
            continue; // the run time's splitting never yields an empty argument
        if (arg[0] != u'-') {
            ActiveCmd = arg;
            ActiveCmdIndex = -1;
            continue;
        }
        if (arg.size() < 2 || arg[1].toUpper() != u'X') {
            ShowMessage(QStringLiteral("Usage: kelvane [-xCmdIndex] | [Cmdline]"));
            return false;
        }
        const int n = SwitchNumber(arg.mid(2));
        if (n >= 1 && n <= int(m_reg->ToolCmds.size())) {
            ActiveCmd = ToQ(m_reg->ToolCmds[n - 1]);
            ActiveCmdIndex = n - 1;
        } else {
            MessageBeep(BeepType::Exclamation);
            ShowMessage(QStringLiteral("Bad CmdIndex."));
        }
    }
    return true;
}

void TKelvaneForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TKelvaneForm::FormShow() {
    UpdateCaption();
    SetCommandMode(true);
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
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) {
        m_reg->Width = width();
        m_reg->Height = height();
        m_reg->PaneHeight = ui->StdErr->height();
    }
    if (windowState() & Qt::WindowMinimized)
        m_reg->WindowState = 1;
    else if (windowState() & Qt::WindowMaximized)
        m_reg->WindowState = 2;
    else
        m_reg->WindowState = 0;
    m_reg->SaveTarget = ui->SaveStdOutItem->isChecked()   ? 1
                        : ui->SaveStdErrItem->isChecked() ? 2
                                                          : 0;
    m_reg->PrintTarget = ui->PrtStdOutItem->isChecked()   ? 1
                         : ui->PrtStdErrItem->isChecked() ? 2
                                                          : 0;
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

// ---- mode and caption ----------------------------------------------------

void TKelvaneForm::SetCommandMode(bool value) {
    ui->BlueBtn->setVisible(value);
    ui->YellowBtn->setVisible(!value);
}

bool TKelvaneForm::IsCommandMode() const {
    return !ui->BlueBtn->isHidden();
}

void TKelvaneForm::BlueBtnClick() {
    SetCommandMode(false);
}

void TKelvaneForm::YellowBtnClick() {
    SetCommandMode(true);
}

void TKelvaneForm::UpdateCaption() {
    if (ActiveCmd.isEmpty())
        setWindowTitle(QStringLiteral("Kelvane"));
    else if (ActiveCmdIndex < 0)
        setWindowTitle(CaptionText(ActiveCmd));
    else
        setWindowTitle(CaptionText(CommandTitle(ActiveCmdIndex)));
}

QString TKelvaneForm::CommandTitle(int index) const {
    if (!m_reg || index < 0 || index >= int(m_reg->ToolCmds.size()))
        return QString();
    if (index < int(m_reg->ToolTitles.size()) && !m_reg->ToolTitles[index].empty())
        return ToQ(m_reg->ToolTitles[index]);
    return ToQ(m_reg->ToolCmds[index]);
}

// ---- layout --------------------------------------------------------------

bool TKelvaneForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        if (FilterMenuShortcut(watched, event))
            return true;
        if (watched == ui->Cmdline && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->modifiers() == Qt::NoModifier &&
                (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down))
                return WalkHistory(key->key() == Qt::Key_Up ? 1 : -1);
        }
    } else if (event->type() == QEvent::Resize) {
        if (watched == ui->CmdPanel)
            CmdPanelResize();
        else if (watched == ui->Panel3)
            LayoutPanes();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TKelvaneForm::CmdPanelResize() {
    const int m = ui->BlueBtn->x();
    const int left = ui->BlueBtn->width() + 3 * m;
    // Narrower than the buttons and margins: the edit box shrinks to nothing.
    const int width =
        std::max(0, ui->CmdPanel->width() - ui->BlueBtn->width() - ui->ExecBtn->width() - 7 * m);
    ui->Cmdline->setGeometry(left, ui->Cmdline->y(), width, ui->Cmdline->height());
    ui->ExecBtn->move(left + width + 2 * m, ui->ExecBtn->y());
}

void TKelvaneForm::Panel3CanResize() {
    m_outAbsorbs = ui->StdOut->height() > ui->StdErr->height();
}

void TKelvaneForm::LayoutPanes() {
    QSplitter* splitter = ui->Splitter1;
    const int total = ui->Panel3->height() - splitter->handleWidth();
    int outHeight;
    int errHeight;
    if (!m_panesLaidOut) {
        errHeight = std::clamp(m_initialPaneHeight, 1, std::max(1, total - 1));
        outHeight = std::max(1, total - errHeight);
        // The stored height holds until the window is on screen at its size.
        m_panesLaidOut = isVisible() && total > 2;
    } else {
        Panel3CanResize();
        if (m_outAbsorbs) {
            errHeight = std::clamp(ui->StdErr->height(), 1, std::max(1, total - 1));
            outHeight = std::max(1, total - errHeight);
        } else {
            outHeight = std::clamp(ui->StdOut->height(), 1, std::max(1, total - 1));
            errHeight = std::max(1, total - outHeight);
        }
    }
    splitter->setGeometry(ui->Panel3->rect());
    splitter->setSizes({outHeight, errHeight});
}

void TKelvaneForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    WMSize();
}

void TKelvaneForm::WMSize() {
    if (ui->StdOut)
        ui->StdOut->viewport()->update();
}

// ---- menus and history ---------------------------------------------------

// Runs the opening handlers of the menus, which set what their items enable.
void TKelvaneForm::RefreshMenuStates() {
    for (QMenu* menu : {ui->FileMenu, ui->EditItem, ui->ToolMenu})
        Q_EMIT menu->aboutToShow();
}

void TKelvaneForm::FileMenuClick() {
    RebuildRecentMenu();
}

void TKelvaneForm::ToolMenuClick() {
    RebuildToolMenu();
}

namespace {

void RemoveDynamicEntries(QMenu* menu) {
    for (QAction* a : menu->actions()) {
        if (a->property(IdProperty).isValid()) {
            menu->removeAction(a);
            a->deleteLater();
        }
    }
}

} // namespace

void TKelvaneForm::RebuildRecentMenu() {
    QMenu* menu = ui->RecentArgItem;
    RemoveDynamicEntries(menu);
    if (!m_reg)
        return;
    ui->RecentItem->setVisible(m_reg->RecentList.empty());
    for (size_t i = 0; i < m_reg->RecentList.size(); ++i) {
        const int id = RecentBase + int(i);
        QAction* a = menu->addAction(MenuEntryText(ToQ(m_reg->RecentList[i])));
        a->setProperty(IdProperty, id);
        connect(a, &QAction::triggered, this, [this, id] { WMCommand(id); });
    }
}

void TKelvaneForm::RebuildToolMenu() {
    QMenu* menu = ui->ToolItem;
    RemoveDynamicEntries(menu);
    if (!m_reg)
        return;
    ui->NoneCmdItem->setVisible(m_reg->ToolCmds.empty());
    for (size_t i = 0; i < m_reg->ToolCmds.size(); ++i) {
        const int id = ToolBase + int(i);
        QAction* a = menu->addAction(MenuEntryText(CommandTitle(int(i))));
        a->setProperty(IdProperty, id);
        if (int(i) == ActiveCmdIndex) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        connect(a, &QAction::triggered, this, [this, id] { WMCommand(id); });
    }
}

void TKelvaneForm::WMCommand(int id) {
    if (!m_reg)
        return;
    try {
        if (id >= RecentBase && id - RecentBase < int(m_reg->RecentList.size())) {
            ui->Cmdline->setText(ToQ(m_reg->RecentList[id - RecentBase]));
            ui->Cmdline->setFocus();
            ui->Cmdline->end(false);
            if (IsCommandMode())
                RunCommand(ui->Cmdline->text());
        } else if (id >= ToolBase && id - ToolBase < int(m_reg->ToolCmds.size())) {
            ActiveCmdIndex = id - ToolBase;
            ActiveCmd = ToQ(m_reg->ToolCmds[ActiveCmdIndex]);
            SetCommandMode(true);
            UpdateCaption();
        }
    } catch (const std::exception&) {
        // Errors while acting on a history entry or a command are discarded.
    }
}

// ---- running a command ---------------------------------------------------

void TKelvaneForm::ExecBtnClick() {
    RunCommand(ui->Cmdline->text());
}

bool TKelvaneForm::IsRunning() const {
    return m_runner->IsRunning();
}

void TKelvaneForm::RunCommand(const QString& commandLine) {
    const QString line = ToQ(kelvane::TrimCommandLine(commandLine.toLocal8Bit().toStdString()));
    if (line.isEmpty())
        return;
    if (IsRunning()) {
        // One run at a time: a second start is refused with a beep.
        MessageBeep(BeepType::Exclamation);
        return;
    }
    m_reg->AddRecent(line.toLocal8Bit().toStdString());
    m_historyIndex = -1;

    ui->ExecBtn->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::processEvents();
    struct BusyGuard {
        TKelvaneForm* form;
        ~BusyGuard() {
            form->ui->StopItem->setEnabled(false);
            form->ui->ExecBtn->setEnabled(true);
            QApplication::restoreOverrideCursor();
        }
    };
    {
        BusyGuard guard{this};
        ExecuteAndCollect(line);
    }
    SetCommandMode(!ActiveCmd.isEmpty());
    if (m_closePending)
        QTimer::singleShot(0, this, &QWidget::close);
}

void TKelvaneForm::ClearRunPanels() {
    for (int i : {OutBytesPanel, OutLinesPanel, ErrBytesPanel, ErrLinesPanel})
        m_panels[i]->clear();
}

void TKelvaneForm::ExecuteAndCollect(const QString& commandLine) {
    ui->StdErr->Clear();
    ui->StdOut->Clear();
    m_pendingCounts.clear();
    m_outputLost = false;
    ClearRunPanels();
    m_panels[OutcomePanel]->setStyleSheet(QString());
    m_panels[OutcomePanel]->hide();

    // The locale is read once a run, not at every count shown.
    m_thousandsSeparator = kelvane::ThousandsSeparator();
    if (!QFileInfo(m_workingFolder).isDir()) {
        ShowErrorBox(QStringLiteral("作業フォルダ %1 がありません").arg(m_workingFolder));
        return;
    }
    const int error = m_launcherPath.isEmpty()
                          ? ENOENT
                          : m_runner->Start(m_launcherPath.toLocal8Bit().toStdString(),
                                            commandLine.toLocal8Bit().toStdString(),
                                            m_workingFolder.toLocal8Bit().toStdString());
    if (error != 0) {
        ShowPlainBox(QStringLiteral("Spawn Error #%1").arg(error));
        return;
    }
    ui->StopItem->setEnabled(true);
    m_panels[OutcomePanel]->setText(QStringLiteral("実行中"));
    m_panels[OutcomePanel]->show();
    // The panes take the output as it comes (TakeOutput).
    m_runner->WaitForEnd();
    UpdateByteCounts();
    ShowOutcome();

    const RunController::Outcome& outcome = m_runner->LastOutcome();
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
    const std::vector<std::string> args =
        kelvane::SplitCommandLine(commandLine.toLocal8Bit().toStdString());
    const QString program = args.empty() ? commandLine : ToQ(args.front());
    QString reason;
    if (outcome.launcherSignaled)
        reason =
            QStringLiteral("tessaly がシグナル %1 で終了しました").arg(outcome.launcherExit - 128);
    else if (outcome.launcherExit > 0)
        reason = QString::fromLocal8Bit(std::strerror(outcome.launcherExit));
    else
        reason = QStringLiteral("tessaly の終了状態を取得できません");
    ShowMessage(QStringLiteral("Command Error\n%1: %2").arg(program, reason));
}

// The outcome panel: the command's exit code or signal and the time it took;
// anything but a clean exit stands out.
void TKelvaneForm::ShowOutcome() {
    const RunController::Outcome& outcome = m_runner->LastOutcome();
    QString text;
    bool failed = true;
    if (outcome.outputTooLarge) {
        text = QStringLiteral("出力過大で中止");
    } else if (outcome.stopped) {
        text = QStringLiteral("中止");
    } else if (outcome.launcherExit != 0) {
        text = QStringLiteral("起動エラー");
    } else if (outcome.status.kind == kelvane::CommandStatus::Kind::Exited) {
        text = QStringLiteral("終了コード %1").arg(outcome.status.code);
        failed = outcome.status.code != 0;
    } else if (outcome.status.kind == kelvane::CommandStatus::Kind::Signaled) {
        text = QStringLiteral("シグナル %1").arg(outcome.status.code);
    } else {
        // The launcher started the command but did not say how it ended
        // (always so on Windows, whose launcher has no status channel).
        text = QStringLiteral("終了");
        failed = false;
    }
    text += QStringLiteral("  ") + QString::fromUtf8(kelvane::FormatElapsed(outcome.elapsedMs));
    QLabel* panel = m_panels[OutcomePanel];
    panel->setText(text);
    panel->show();
    panel->setProperty("failed", failed);
    panel->setStyleSheet(failed ? QStringLiteral("QLabel { background: #c62828; color: white; "
                                                 "font-weight: bold; }")
                                : QString());
}

void TKelvaneForm::UpdateByteCounts() {
    const std::string& sep = m_thousandsSeparator;
    m_panels[OutBytesPanel]->setText(
        ToQ(kelvane::FormatCount(m_runner->OutTotal(), sep) + " bytes"));
    m_panels[ErrBytesPanel]->setText(
        ToQ(kelvane::FormatCount(m_runner->ErrTotal(), sep) + " bytes"));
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
    } catch (const std::bad_alloc&) {
        m_outputLost = true;
        QMetaObject::invokeMethod(m_runner, &RunController::AbortOutOfMemory, Qt::QueuedConnection);
    }
}

void TKelvaneForm::ShowLineCount(OutputPane* pane) {
    if (pane->IsCounting()) {
        m_pendingCounts.insert(pane);
        return;
    }
    m_pendingCounts.remove(pane);
    const int panel = pane == ui->StdOut ? OutLinesPanel : ErrLinesPanel;
    m_panels[panel]->setText(ToQ(
        kelvane::FormatCount(uint64_t(pane->ScreenLineCount()), m_thousandsSeparator) + " lines"));
}

std::string_view TKelvaneForm::PaneBytes(const OutputPane* pane) const {
    return pane->Bytes();
}

void TKelvaneForm::StopItemClick() {
    m_runner->Stop();
}

void TKelvaneForm::RerunItemClick() {
    if (!m_reg || m_reg->RecentList.empty()) {
        MessageBeep(BeepType::Exclamation);
        return;
    }
    ui->Cmdline->setText(ToQ(m_reg->RecentList.front()));
    ui->Cmdline->end(false);
    RunCommand(ui->Cmdline->text());
}

// Up (step 1) shows the next older history entry, Down (step -1) the next
// newer one, and past the newest what the user had typed.
bool TKelvaneForm::WalkHistory(int step) {
    if (!m_reg || m_reg->RecentList.empty())
        return false;
    const int count = int(m_reg->RecentList.size());
    if (m_historyIndex < 0) {
        if (step < 0)
            return false;
        m_typedLine = ui->Cmdline->text();
    }
    const int next = m_historyIndex + step;
    if (next >= count) {
        MessageBeep(BeepType::Exclamation);
        return true;
    }
    m_historyIndex = next;
    ui->Cmdline->setText(next < 0 ? m_typedLine : ToQ(m_reg->RecentList[size_t(next)]));
    ui->Cmdline->end(false);
    return true;
}

void TKelvaneForm::SetWorkingFolder(const QString& folder) {
    m_workingFolder = folder;
    QLabel* panel = m_panels[FolderPanel];
    const QString shown = QDir::toNativeSeparators(folder);
    panel->setToolTip(shown);
    // The end of the path tells most; the whole of it is in the tip.
    static_cast<StatusPanelLabel*>(panel)->SetElasticText(shown);
}
