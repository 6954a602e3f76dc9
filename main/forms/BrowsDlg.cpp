/*
 * Runs a modal folder picker around an embedded Qt file dialog and lets two handlers steer its
 * status line and OK button. Execute builds the window on its stack, publishes pointers to it and
 * enters the modal loop. The window's first Show event sends the Initialized notification, and
 * later folder changes in the view send SelectionChanged; both pass through BrowseCallback. The
 * button state a handler asks for is stored there, and eventFilter has it applied again when the
 * view changes the button. Directory and display name are written only after the dialog is
 * accepted.
 */
#include "BrowsDlg.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TBrowseDialog::TBrowseDialog(QObject* owner) : QObject(owner) {}

TBrowseDialog::~TBrowseDialog() = default;

QString TBrowseDialog::PreselectPath(const QString& directory) {
    // The size test keeps "/" whole. At most one slash goes: "/a/b/" gives "/a/b", but "/a//"
    // gives "/a/".
    if (directory.size() > 1 && directory.endsWith(u'/'))
        return directory.chopped(1);
    return directory;
}

QPushButton* TBrowseDialog::OKButton() const {
    if (!m_view)
        return nullptr;
    // The button box is found by the object name Qt gives it inside its own file dialog; if that
    // lookup fails the result is null, so callers must test it.
    auto* box = m_view->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    return box ? box->button(QDialogButtonBox::Open) : nullptr;
}

bool TBrowseDialog::Execute() {
    // A guarded pointer, since the active window may be destroyed while the dialog runs.
    const QPointer<QWidget> active = QApplication::activeWindow();

    QDialog window(qobject_cast<QWidget*>(parent()));
    window.setObjectName(QStringLiteral("BrowseWindow"));
    window.setWindowTitle(QStringLiteral("フォルダの参照"));
    auto* layout = new QVBoxLayout(&window);
    auto* prompt = new QLabel(m_caption, &window);
    prompt->setObjectName(QStringLiteral("PromptLabel"));
    prompt->setWordWrap(true);
    prompt->setVisible(!m_caption.isEmpty());
    // The file dialog's widgets serve as the folder view, embedded in the
    // window: a dialog constructed as a child still becomes a window of its
    // own, so it is made a plain child widget afterwards.
    auto* view = new QFileDialog(&window);
    view->setWindowFlags(Qt::Widget);
    view->setObjectName(QStringLiteral("FolderView"));
    view->setLabelText(QFileDialog::Accept, QStringLiteral("OK"));
    view->setLabelText(QFileDialog::Reject, QStringLiteral("Cancel"));
    // The view must be built from Qt widgets: a native dialog could not be embedded, and it would
    // have no button box or model to find below.
    view->setOption(QFileDialog::DontUseNativeDialog);
    view->setFileMode(QFileDialog::Directory);
    view->setOption(QFileDialog::ShowDirsOnly);
    auto* status = new QLabel(&window);
    status->setObjectName(QStringLiteral("StatusLabel"));
    status->setVisible(m_options.contains(TBrowseOption::biStatusText));
    layout->addWidget(prompt);
    layout->addWidget(view, 1);
    layout->addWidget(status);
    window.resize(520, 420);

    const QFileInfo root(m_root);
    // Set before the signals are connected, so this first folder change reaches no handler.
    view->setDirectory(!m_root.isEmpty() && root.isDir() ? root.absoluteFilePath()
                                                         : QDir::homePath());

    // The per-run state must be in place before exec, because the Show event already reads it
    // through eventFilter and BrowseCallback.
    m_window = &window;
    m_view = view;
    m_status = status;
    m_initialized = false;
    m_okState = TOKButtonState::obsUnchanged;
    window.installEventFilter(this);
    if (QPushButton* ok = OKButton())
        ok->installEventFilter(this);
    connect(view, &QFileDialog::accepted, &window, &QDialog::accept);
    connect(view, &QFileDialog::rejected, &window, &QDialog::reject);
    connect(view, &QFileDialog::currentChanged, this,
            [this](const QString& path) { BrowseCallback(Notification::SelectionChanged, path); });
    // Every way of entering a folder (typing, double click, history, sidebar)
    // ends in a new root path of the view's model.
    if (auto* model = view->findChild<QFileSystemModel*>())
        connect(model, &QFileSystemModel::rootPathChanged, this, [this](const QString& path) {
            BrowseCallback(Notification::SelectionChanged, path);
        });
    // One folder can be chosen; should the view hold several, the last one counts.
    QString chosen;
    connect(view, &QFileDialog::filesSelected, this,
            [&chosen](const QStringList& paths) { chosen = paths.value(paths.size() - 1); });

    // The window is gone after this call, also when an error escapes the dialog.
    struct Closing {
        TBrowseDialog* dialog;
        const QPointer<QWidget>& active;
        // Declared after window, this object is destroyed before it. The pointers are thus null
        // while the widgets are torn down, and late events find no dialog to report on.
        ~Closing() {
            dialog->m_window.clear();
            dialog->m_view.clear();
            dialog->m_status.clear();
            if (active)
                active->activateWindow();
        }
    } closing{this, active};

    if (window.exec() != QDialog::Accepted)
        return false;
    m_directory = chosen.isEmpty() ? QString() : QDir::cleanPath(chosen);
    // cleanPath has removed a trailing slash, so "/a/b/" yields the name "b". The root has no file
    // name and stands for itself.
    m_displayName = m_directory == u"/" ? m_directory : QFileInfo(m_directory).fileName();
    return true;
}

bool TBrowseDialog::MessageHook(QEvent*) {
    return false;
}

void TBrowseDialog::DoInitialized(QWidget* wnd, const QString& path, QString& showText,
                                  TOKButtonState& okButtonState) {
    // Calling an empty std::function throws, so an unset handler is skipped.
    if (m_onInitialized)
        m_onInitialized(this, wnd, path, showText, okButtonState);
}

void TBrowseDialog::DoSelectionChanged(QWidget* wnd, const QString& path, QString& showText,
                                       TOKButtonState& okButtonState) {
    if (m_onSelectionChanged)
        m_onSelectionChanged(this, wnd, path, showText, okButtonState);
}

void TBrowseDialog::BrowseCallback(Notification notification, const QString& path) {
    if (!m_window || !m_view)
        return;
    QString showText;
    TOKButtonState okButtonState = TOKButtonState::obsUnchanged;
    if (notification == Notification::SelectionChanged) {
        // Changes before initialization are dropped, so a selection handler never runs ahead of
        // the initialization handler.
        if (!m_initialized)
            return;
        // No item under the cursor: the folder shown is what OK would choose.
        const QString selected = path.isEmpty() ? m_view->directory().absolutePath() : path;
        DoSelectionChanged(m_window, selected, showText, okButtonState);
    } else {
        const QString selection = PreselectPath(m_directory);
        // This can emit rootPathChanged at once; m_initialized is still false here, which keeps
        // that from being reported as a user's selection.
        if (!selection.isEmpty() && QFileInfo(selection).isDir())
            m_view->setDirectory(selection);
        DoInitialized(m_window, selection, showText, okButtonState);
        m_initialized = true;
    }
    // The text starts out empty for each notification, so a handler that leaves it alone clears
    // the status line.
    if (m_status)
        m_status->setText(showText);
    // Storing obsUnchanged ends an earlier request: from then on the view controls its button
    // again.
    m_okState = okButtonState;
    ApplyOKButtonState();
}

void TBrowseDialog::ApplyOKButtonState() {
    QPushButton* ok = OKButton();
    if (!ok || m_okState == TOKButtonState::obsUnchanged)
        return;
    const bool enable = m_okState == TOKButtonState::obsEnable;
    // Once the state matches, nothing more is sent. With obsDisable, the view enabling the button
    // queues a call that disables it; that change queues one more call, which finds nothing to do.
    if (ok->isEnabled() != enable)
        ok->setEnabled(enable);
}

bool TBrowseDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window.data()) {
        // The flag limits initialization to the first Show; the window may be hidden and shown
        // again within one run.
        if (event->type() == QEvent::Show && !m_initialized)
            BrowseCallback(Notification::Initialized, QString());
        return MessageHook(event);
    }
    // The file view updates its button on its own; what an event asked for
    // wins until the next notification.
    if (event->type() == QEvent::EnabledChange && m_okState != TOKButtonState::obsUnchanged &&
        watched == OKButton())
        QMetaObject::invokeMethod(this, &TBrowseDialog::ApplyOKButtonState, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}
