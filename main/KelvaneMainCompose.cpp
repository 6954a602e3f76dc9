// The main window's composition of command lines from files (chosen, dropped
// or a folder), the release of the active command and the registration of
// commands.
#include "BrowsDlg.h"
#include "CmdDlg.h"
#include "KelvaneMain.h"
#include "KelvaneRegs.h"
#include "ui_KelvaneMain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QScreen>
#include <QUrl>

namespace {

// Hands every event of the application to the main window's drop handling.
class DropHook final : public QObject {
public:
    explicit DropHook(TKelvaneForm* form) : QObject(form), m_form(form) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        return m_form->HandleAppMessage(watched, event);
    }

private:
    TKelvaneForm* m_form;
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

} // namespace

void TKelvaneForm::SetUpComposition() {
    FolderDlg = new TBrowseDialog(this);
    FolderDlg->setObjectName(QStringLiteral("FolderDlg"));
    FolderDlg->setCaption(QStringLiteral("フォルダを選択してください"));
    FolderDlg->setOptions({TBrowseOption::biReturnOnlyFSDirs});
    FolderDlg->setOnInitialized([this](TBrowseDialog* sender, QWidget* wnd, const QString& path,
                                       QString& showText, TOKButtonState& okButtonState) {
        FolderDlgInitialized(sender, wnd, path, showText, okButtonState);
    });

    FileOpenDlg = new QFileDialog(this);
    FileOpenDlg->setObjectName(QStringLiteral("FileOpenDlg"));
    FileOpenDlg->setOption(QFileDialog::DontUseNativeDialog);
    FileOpenDlg->setFileMode(QFileDialog::ExistingFile);
    // Shown as "すべてのファイル(*.*)"; the pattern is "*" because "*.*" would
    // miss names without a dot here.
    FileOpenDlg->setOption(QFileDialog::HideNameFilterDetails);
    FileOpenDlg->setNameFilter(QStringLiteral("すべてのファイル(*.*) (*)"));

    // Files dropped on any part of the window, the panes included, come here.
    setAcceptDrops(true);
    qApp->installEventFilter(new DropHook(this));

    connect(ui->FileRunItem, &QAction::triggered, this, &TKelvaneForm::FileRunItemClick);
    connect(ui->FileItem, &QAction::triggered, this, &TKelvaneForm::FileItemClick);
    connect(ui->FolderItem, &QAction::triggered, this, &TKelvaneForm::FolderItemClick);
    connect(ui->CmdCanItem, &QAction::triggered, this, &TKelvaneForm::CmdCanItemClick);
    connect(ui->SetCmdItem, &QAction::triggered, this, &TKelvaneForm::SetCmdItemClick);
}

bool TKelvaneForm::InsertFile(const QString& fileName) {
    const kelvane::InsertFileResult result = m_composer.InsertFile(
        IsCommandMode(), ActiveCmd.toLocal8Bit().toStdString(),
        ui->Cmdline->text().toLocal8Bit().toStdString(), fileName.toLocal8Bit().toStdString());
    ui->Cmdline->setText(QString::fromLocal8Bit(result.text));
    ui->Cmdline->setFocus();
    ui->Cmdline->end(false);
    return result.placeholderLeft;
}

bool TKelvaneForm::ChooseFile(const QString& title, QString& fileName) {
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
// otherwise it runs (during a run RunCommand only beeps).
void TKelvaneForm::ComposeAndRun(const QString& fileName) {
    if (InsertFile(fileName))
        SetCommandMode(false);
    else
        RunCommand(ui->Cmdline->text());
}

void TKelvaneForm::FileRunItemClick() {
    QString fileName;
    if (ChooseFile(QStringLiteral("ファイルを選択して実行"), fileName))
        ComposeAndRun(fileName);
}

void TKelvaneForm::FileItemClick() {
    QString fileName;
    if (!ChooseFile(QStringLiteral("ファイルの選択"), fileName))
        return;
    InsertFile(fileName);
    SetCommandMode(false);
}

void TKelvaneForm::FolderItemClick() {
    if (!FolderDlg->Execute())
        return;
    InsertFile(QDir::toNativeSeparators(FolderDlg->Directory()));
    SetCommandMode(false);
}

// The working folder is chosen with the same folder picker.
void TKelvaneForm::WorkFolderItemClick() {
    const QString previous = FolderDlg->Directory();
    m_folderDlgTitle = QStringLiteral("作業フォルダの選択");
    FolderDlg->setDirectory(m_workingFolder);
    const bool chosen = FolderDlg->Execute();
    const QString folder = FolderDlg->Directory();
    m_folderDlgTitle.clear();
    FolderDlg->setDirectory(previous);
    if (!chosen || folder.isEmpty())
        return;
    SetWorkingFolder(folder);
    m_reg->WorkFolder = folder.toLocal8Bit().toStdString();
}

void TKelvaneForm::FolderDlgInitialized(TBrowseDialog*, QWidget* wnd, const QString&, QString&,
                                        TOKButtonState&) {
    wnd->setWindowTitle(m_folderDlgTitle.isEmpty() ? QStringLiteral("フォルダの選択")
                                                   : m_folderDlgTitle);
    QScreen* screen = this->screen();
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

void TKelvaneForm::CmdCanItemClick() {
    ActiveCmd.clear();
    ActiveCmdIndex = -1;
    UpdateCaption();
    SetCommandMode(false);
}

void TKelvaneForm::SetCmdItemClick() {
    if (!m_forms.CmdForm || !m_reg)
        return;
    m_forms.CmdForm->Execute(*m_reg);
    if (ActiveCmdIndex < 0)
        return;
    if (ActiveCmdIndex < int(m_reg->ToolCmds.size())) {
        ActiveCmd = QString::fromLocal8Bit(m_reg->ToolCmds[ActiveCmdIndex]);
        UpdateCaption();
    } else {
        // The active command and its position are gone.
        CmdCanItemClick();
    }
}

bool TKelvaneForm::HandleAppMessage(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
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
        const QString name =
            QString::fromLocal8Bit(kelvane::DroppedFileName(path.toLocal8Bit().toStdString()));
        QMetaObject::invokeMethod(
            this, [this, name] { ComposeAndRun(name); }, Qt::QueuedConnection);
    }
    return true;
}
