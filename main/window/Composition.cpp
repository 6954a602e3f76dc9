#include "Composition.h"

#include "BrowsDlg.h"
#include "CmdDlg.h"
#include "Messages.h"
#include "NarrowText.h"
#include "StartOptions.h"

#include "KelvaneRegs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QRadialGradient>
#include <QScreen>
#include <QToolButton>
#include <QUrl>
#include <exception>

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

// Hands every event of the application to the drop handling.
class DropHook final : public QObject {
public:
    explicit DropHook(Composition* owner) : QObject(owner), m_owner(owner) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        return m_owner->HandleAppMessage(watched, event);
    }

private:
    Composition* m_owner;
};

// The first local file among the dropped items, empty when there is none.
QString FirstLocalFile(const QMimeData* mime) {
    if (!mime || !mime->hasUrls())
        return QString();
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            return QDir::toNativeSeparators(url.toLocalFile());
    return QString();
}

// A menu entry's text as it is: "&" would mark an access key.
QString MenuEntryText(QString text) {
    return text.replace(u'&', QStringLiteral("&&"));
}

// A caption as it is: "[*]" would be the window's modified marker.
QString CaptionText(QString text) {
    return text.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

// Whole number for the -x switch: anything else, the empty text included, is -1.
int SwitchNumber(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : -1;
}

void RemoveDynamicEntries(QMenu* menu) {
    for (QAction* a : menu->actions()) {
        if (a->property(IdProperty).isValid()) {
            menu->removeAction(a);
            a->deleteLater();
        }
    }
}

} // namespace

Composition::Composition(const Widgets& widgets, const std::unique_ptr<TKelvaneReg>& reg,
                         const KelvaneForms& forms, std::function<void(const QString&)> runCommand)
    : m_w(widgets), m_reg(reg), m_forms(forms), m_runCommand(std::move(runCommand)) {
    QWidget* window = m_w.window;
    FolderDlg = new TBrowseDialog(window);
    FolderDlg->setObjectName(QStringLiteral("FolderDlg"));
    FolderDlg->setCaption(QStringLiteral("フォルダを選択してください"));
    FolderDlg->setOptions({TBrowseOption::biReturnOnlyFSDirs});
    FolderDlg->setOnInitialized([this](TBrowseDialog* sender, QWidget* wnd, const QString& path,
                                       QString& showText, TOKButtonState& okButtonState) {
        FolderDlgInitialized(sender, wnd, path, showText, okButtonState);
    });

    FileOpenDlg = new QFileDialog(window);
    FileOpenDlg->setObjectName(QStringLiteral("FileOpenDlg"));
    FileOpenDlg->setOption(QFileDialog::DontUseNativeDialog);
    FileOpenDlg->setFileMode(QFileDialog::ExistingFile);
    // Shown as "すべてのファイル(*.*)"; the pattern is "*" because "*.*" would
    // miss names without a dot here.
    FileOpenDlg->setOption(QFileDialog::HideNameFilterDetails);
    FileOpenDlg->setNameFilter(QStringLiteral("すべてのファイル(*.*) (*)"));

    // Files dropped on any part of the window, the panes included, come here.
    window->setAcceptDrops(true);
    qApp->installEventFilter(new DropHook(this));

    m_w.blueBtn->setIcon(BallGlyph(QColor(0, 200, 210)));
    m_w.yellowBtn->setIcon(BallGlyph(QColor(240, 210, 0)));
    m_w.blueBtn->setIconSize(QSize(12, 12));
    m_w.yellowBtn->setIconSize(QSize(12, 12));
    connect(m_w.blueBtn, &QToolButton::clicked, this, [this] { SetCommandMode(false); });
    connect(m_w.yellowBtn, &QToolButton::clicked, this, [this] { SetCommandMode(true); });
    m_w.recentNone->setEnabled(false);
    m_w.toolNone->setEnabled(false);

    // Typing ends a walk through the history.
    connect(m_w.cmdline, &QLineEdit::textEdited, this, &Composition::EndHistoryWalk);
    m_w.cmdline->installEventFilter(this);
    connect(m_w.rerunItem, &QAction::triggered, this, &Composition::RerunItemClick);
    connect(m_w.fileRunItem, &QAction::triggered, this, &Composition::FileRunItemClick);
    connect(m_w.fileItem, &QAction::triggered, this, &Composition::FileItemClick);
    connect(m_w.folderItem, &QAction::triggered, this, &Composition::FolderItemClick);
    connect(m_w.cmdCanItem, &QAction::triggered, this, &Composition::CmdCanItemClick);
    connect(m_w.setCmdItem, &QAction::triggered, this, &Composition::SetCmdItemClick);
}

Composition::~Composition() = default;

// ---- mode and caption ----------------------------------------------------

void Composition::SelectCommand(int index) {
    ActiveCmdIndex = index;
    ActiveCmd = FromNarrow(m_reg->ToolCmds[size_t(index)]);
}

bool Composition::ParseSwitches(const QStringList& args) {
    for (const QString& arg : args) {
        if (arg.isEmpty())
            continue; // the run time's splitting never yields an empty argument
        if (arg[0] != u'-') {
            ActiveCmd = arg;
            ActiveCmdIndex = -1;
            continue;
        }
        if (arg.size() < 2 || arg[1].toUpper() != u'X') {
            // Said on standard error too, for whoever started Kelvane from a
            // terminal or a script; the caller ends with kUsageErrorStatus.
            WriteUsageError(ToNarrow(arg));
            ShowMessage(QStringLiteral("Usage: kelvane [-xCmdIndex] | [Cmdline]"));
            return false;
        }
        const int n = SwitchNumber(arg.mid(2));
        if (n >= 1 && n <= int(m_reg->ToolCmds.size())) {
            SelectCommand(n - 1);
        } else {
            MessageBeep(BeepType::Exclamation);
            ShowMessage(QStringLiteral("Bad CmdIndex."));
        }
    }
    return true;
}

void Composition::SetCommandMode(bool value) {
    // The button that switched keeps the focus in the one now shown.
    const bool focused = m_w.blueBtn->hasFocus() || m_w.yellowBtn->hasFocus();
    m_w.blueBtn->setVisible(value);
    m_w.yellowBtn->setVisible(!value);
    if (focused)
        (value ? m_w.blueBtn : m_w.yellowBtn)->setFocus(Qt::TabFocusReason);
}

bool Composition::IsCommandMode() const {
    return !m_w.blueBtn->isHidden();
}

void Composition::UpdateCaption() {
    if (ActiveCmd.isEmpty())
        m_w.window->setWindowTitle(QStringLiteral("Kelvane"));
    else if (ActiveCmdIndex < 0)
        m_w.window->setWindowTitle(CaptionText(ActiveCmd));
    else
        m_w.window->setWindowTitle(CaptionText(CommandTitle(ActiveCmdIndex)));
}

QString Composition::CommandTitle(int index) const {
    if (!m_reg || index < 0 || index >= int(m_reg->ToolCmds.size()))
        return QString();
    if (index < int(m_reg->ToolTitles.size()) && !m_reg->ToolTitles[index].empty())
        return FromNarrow(m_reg->ToolTitles[index]);
    return FromNarrow(m_reg->ToolCmds[index]);
}

// ---- history and command menus -------------------------------------------

void Composition::RebuildRecentMenu() {
    QMenu* menu = m_w.recentMenu;
    RemoveDynamicEntries(menu);
    if (!m_reg)
        return;
    m_w.recentNone->setVisible(m_reg->RecentList.empty());
    for (size_t i = 0; i < m_reg->RecentList.size(); ++i) {
        const int id = RecentBase + int(i);
        QAction* a = menu->addAction(MenuEntryText(FromNarrow(m_reg->RecentList[i])));
        a->setProperty(IdProperty, id);
        connect(a, &QAction::triggered, this, [this, id] { WMCommand(id); });
    }
}

void Composition::RebuildToolMenu() {
    QMenu* menu = m_w.toolMenu;
    RemoveDynamicEntries(menu);
    if (!m_reg)
        return;
    m_w.toolNone->setVisible(m_reg->ToolCmds.empty());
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

void Composition::WMCommand(int id) {
    if (!m_reg)
        return;
    try {
        if (id >= RecentBase && id - RecentBase < int(m_reg->RecentList.size())) {
            m_w.cmdline->setText(FromNarrow(m_reg->RecentList[id - RecentBase]));
            m_w.cmdline->setFocus();
            m_w.cmdline->end(false);
            if (IsCommandMode())
                m_runCommand(m_w.cmdline->text());
        } else if (id >= ToolBase && id - ToolBase < int(m_reg->ToolCmds.size())) {
            SelectCommand(id - ToolBase);
            SetCommandMode(true);
            UpdateCaption();
        }
    } catch (const std::exception&) {
        // Errors while acting on a history entry or a command are discarded.
    }
}

void Composition::RerunItemClick() {
    if (!m_reg || m_reg->RecentList.empty()) {
        MessageBeep(BeepType::Exclamation);
        return;
    }
    m_w.cmdline->setText(FromNarrow(m_reg->RecentList.front()));
    m_w.cmdline->end(false);
    m_runCommand(m_w.cmdline->text());
}

bool Composition::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_w.cmdline && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::NoModifier &&
            (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down))
            return WalkHistory(key->key() == Qt::Key_Up ? 1 : -1);
    }
    return QObject::eventFilter(watched, event);
}

// Up (step 1) shows the next older history entry, Down (step -1) the next
// newer one, and past the newest what the user had typed.
bool Composition::WalkHistory(int step) {
    if (!m_reg || m_reg->RecentList.empty())
        return false;
    const int count = int(m_reg->RecentList.size());
    if (m_historyIndex < 0) {
        if (step < 0)
            return false;
        m_typedLine = m_w.cmdline->text();
    }
    const int next = m_historyIndex + step;
    if (next >= count) {
        MessageBeep(BeepType::Exclamation);
        return true;
    }
    m_historyIndex = next;
    m_w.cmdline->setText(next < 0 ? m_typedLine : FromNarrow(m_reg->RecentList[size_t(next)]));
    m_w.cmdline->end(false);
    return true;
}

// ---- files into the line -------------------------------------------------

bool Composition::InsertFile(const QString& fileName) {
    const kelvane::InsertFileResult result = m_composer.InsertFile(
        IsCommandMode(), ToNarrow(ActiveCmd), ToNarrow(m_w.cmdline->text()), ToNarrow(fileName));
    m_w.cmdline->setText(FromNarrow(result.text));
    m_w.cmdline->setFocus();
    m_w.cmdline->end(false);
    return result.placeholderLeft;
}

bool Composition::ChooseFile(const QString& title, QString& fileName) {
    FileOpenDlg->setWindowTitle(title);
    if (!m_lastFile.isEmpty())
        FileOpenDlg->selectFile(m_lastFile);
    const int result = FileOpenDlg->exec();
    // The name field's completion list is a window of its own and can
    // outlive the dialog when Return took a completion.
    for (QCompleter* completer : FileOpenDlg->findChildren<QCompleter*>())
        if (QAbstractItemView* popup = completer->popup())
            popup->hide();
    if (result != QDialog::Accepted)
        return false;
    const QStringList files = FileOpenDlg->selectedFiles();
    if (files.isEmpty())
        return false;
    fileName = QDir::toNativeSeparators(files.first());
    m_lastFile = fileName;
    return true;
}

// A line with a placeholder left waits in edit mode for the next file;
// otherwise it runs (during a run the run only beeps).
void Composition::ComposeAndRun(const QString& fileName) {
    if (InsertFile(fileName))
        SetCommandMode(false);
    else
        m_runCommand(m_w.cmdline->text());
}

void Composition::FileRunItemClick() {
    QString fileName;
    if (ChooseFile(QStringLiteral("ファイルを選択して実行"), fileName))
        ComposeAndRun(fileName);
}

void Composition::FileItemClick() {
    QString fileName;
    if (!ChooseFile(QStringLiteral("ファイルの選択"), fileName))
        return;
    InsertFile(fileName);
    SetCommandMode(false);
}

void Composition::FolderItemClick() {
    if (!FolderDlg->Execute())
        return;
    InsertFile(QDir::toNativeSeparators(FolderDlg->Directory()));
    SetCommandMode(false);
}

// The picker keeps the folder it was last closed on for the next folder item.
QString Composition::ChooseFolder(const QString& title, const QString& start) {
    const QString previous = FolderDlg->Directory();
    m_folderDlgTitle = title;
    FolderDlg->setDirectory(start);
    const bool chosen = FolderDlg->Execute();
    const QString folder = FolderDlg->Directory();
    m_folderDlgTitle.clear();
    FolderDlg->setDirectory(previous);
    return chosen ? folder : QString();
}

void Composition::FolderDlgInitialized(TBrowseDialog*, QWidget* wnd, const QString&, QString&,
                                       TOKButtonState&) {
    wnd->setWindowTitle(m_folderDlgTitle.isEmpty() ? QStringLiteral("フォルダの選択")
                                                   : m_folderDlgTitle);
    QScreen* screen = m_w.window->screen();
    if (!screen)
        return;
    const QRect work = screen->availableGeometry();
    const QRect frame = wnd->frameGeometry();
    // Half the horizontal and a third of the vertical room, counted from the
    // screen's corner; the work area's own offset is not added.
    const int x = (work.width() - frame.width()) / 2;
    const int y = (work.height() - frame.height()) / 3;
    wnd->move(screen->geometry().topLeft() + QPoint(x, y));
}

void Composition::CmdCanItemClick() {
    ActiveCmd.clear();
    ActiveCmdIndex = -1;
    UpdateCaption();
    SetCommandMode(false);
}

void Composition::SetCmdItemClick() {
    if (!m_forms.CmdForm || !m_reg)
        return;
    m_forms.CmdForm->Execute(*m_reg);
    if (ActiveCmdIndex < 0)
        return;
    if (ActiveCmdIndex < int(m_reg->ToolCmds.size())) {
        ActiveCmd = FromNarrow(m_reg->ToolCmds[ActiveCmdIndex]);
        UpdateCaption();
    } else {
        // The active command and its position are gone.
        CmdCanItemClick();
    }
}

bool Composition::HandleAppMessage(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != m_w.window)
        return false;
    auto* drop = static_cast<QDropEvent*>(event);
    const QString path = FirstLocalFile(drop->mimeData());
    if (path.isEmpty())
        return false; // not a file: the widget's own handling (text drops) applies
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) {
        // Composed after the drop has finished, so that a run does not keep
        // the dragging program waiting.
        const QString name = FromNarrow(kelvane::DroppedFileName(ToNarrow(path)));
        QMetaObject::invokeMethod(
            this, [this, name] { ComposeAndRun(name); }, Qt::QueuedConnection);
    }
    return true;
}
