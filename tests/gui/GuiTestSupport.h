// Shared set-up of the widget tests: a temporary settings folder, a recorder
// for message boxes, a main window built on them, and the lookup of a form's
// widgets and actions by the object names the forms give them.
#pragma once

#include "Composition.h"
#include "EditCommands.h"
#include "KelvaneMain.h"
#include "Messages.h"
#include "OutputPane.h"
#include "RegFileStore.h"
#include "SaveAndPrint.h"
#include "TagJumpNav.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStringEncoder>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

// The one T below owner named name. A missing or doubled name fails the
// test naming the object, and throws: what follows would use the pointer.
template <typename T> T* Named(const QObject* owner, const char* name) {
    const QList<T*> found =
        owner ? owner->findChildren<T*>(QString::fromLatin1(name)) : QList<T*>();
    if (found.size() == 1)
        return found.front();
    const std::string what = std::string(found.empty() ? "no " : "more than one ") +
                             T::staticMetaObject.className() + " named \"" + name + "\" in " +
                             (owner ? owner->metaObject()->className() : "a missing form");
    ADD_FAILURE() << what;
    throw std::logic_error(what);
}

// The main window's widgets, menus and actions that the tests drive.
struct MainWidgets {
    MainWidgets() = default;
    explicit MainWidgets(const QWidget* window)
        : CmdPanel(Named<QWidget>(window, "CmdPanel")),
          BlueBtn(Named<QToolButton>(window, "BlueBtn")),
          YellowBtn(Named<QToolButton>(window, "YellowBtn")),
          Cmdline(Named<QLineEdit>(window, "Cmdline")),
          ExecBtn(Named<QPushButton>(window, "ExecBtn")),
          Splitter1(Named<QSplitter>(window, "Splitter1")),
          StdOut(Named<OutputPane>(window, "StdOut")), StdErr(Named<OutputPane>(window, "StdErr")),
          FileMenu(Named<QMenu>(window, "FileMenu")),
          RecentArgItem(Named<QMenu>(window, "RecentArgItem")),
          SaveTargetItem(Named<QMenu>(window, "SaveTargetItem")),
          PrtTargetItem(Named<QMenu>(window, "PrtTargetItem")),
          EditItem(Named<QMenu>(window, "EditItem")),
          EncodingItem(Named<QMenu>(window, "EncodingItem")),
          ToolMenu(Named<QMenu>(window, "ToolMenu")), ToolItem(Named<QMenu>(window, "ToolItem")),
          HelpMenu(Named<QMenu>(window, "HelpMenu")),
          EncAutoItem(Named<QAction>(window, "EncAutoItem")),
          EncShiftJisItem(Named<QAction>(window, "EncShiftJisItem")),
          EncEucJpItem(Named<QAction>(window, "EncEucJpItem")),
          FileRunItem(Named<QAction>(window, "FileRunItem")),
          FileItem(Named<QAction>(window, "FileItem")),
          FolderItem(Named<QAction>(window, "FolderItem")),
          WorkFolderItem(Named<QAction>(window, "WorkFolderItem")),
          StopItem(Named<QAction>(window, "StopItem")),
          RecentItem(Named<QAction>(window, "RecentItem")),
          SaveBothItem(Named<QAction>(window, "SaveBothItem")),
          SaveStdOutItem(Named<QAction>(window, "SaveStdOutItem")),
          SaveStdErrItem(Named<QAction>(window, "SaveStdErrItem")),
          PrtBothItem(Named<QAction>(window, "PrtBothItem")),
          PrtStdOutItem(Named<QAction>(window, "PrtStdOutItem")),
          PrtStdErrItem(Named<QAction>(window, "PrtStdErrItem")),
          aUndoItem(Named<QAction>(window, "aUndoItem")),
          aCutItem(Named<QAction>(window, "aCutItem")),
          aCopyItem(Named<QAction>(window, "aCopyItem")),
          aPasteItem(Named<QAction>(window, "aPasteItem")),
          aSelectAllItem(Named<QAction>(window, "aSelectAllItem")),
          aClearItem(Named<QAction>(window, "aClearItem")),
          aFindItem(Named<QAction>(window, "aFindItem")),
          aFindNextItem(Named<QAction>(window, "aFindNextItem")),
          NoneCmdItem(Named<QAction>(window, "NoneCmdItem")),
          CmdCanItem(Named<QAction>(window, "CmdCanItem")),
          SetCmdItem(Named<QAction>(window, "SetCmdItem")),
          TagJumpItem(Named<QAction>(window, "TagJumpItem")),
          AboutItem(Named<QAction>(window, "AboutItem")),
          UndoItem(Named<QAction>(window, "UndoItem")), CutItem(Named<QAction>(window, "CutItem")),
          CopyItem(Named<QAction>(window, "CopyItem")),
          PasteItem(Named<QAction>(window, "PasteItem")),
          SelectAllItem(Named<QAction>(window, "SelectAllItem")),
          ClearItem(Named<QAction>(window, "ClearItem")),
          FindItem(Named<QAction>(window, "FindItem")),
          FindNextItem(Named<QAction>(window, "FindNextItem")) {}

    QWidget* CmdPanel = nullptr;
    QToolButton* BlueBtn = nullptr;
    QToolButton* YellowBtn = nullptr;
    QLineEdit* Cmdline = nullptr;
    QPushButton* ExecBtn = nullptr;
    QSplitter* Splitter1 = nullptr;
    OutputPane* StdOut = nullptr;
    OutputPane* StdErr = nullptr;
    // Menus: the menu bar's, their submenus.
    QMenu* FileMenu = nullptr;
    QMenu* RecentArgItem = nullptr;
    QMenu* SaveTargetItem = nullptr;
    QMenu* PrtTargetItem = nullptr;
    QMenu* EditItem = nullptr;
    QMenu* EncodingItem = nullptr;
    QMenu* ToolMenu = nullptr;
    QMenu* ToolItem = nullptr;
    QMenu* HelpMenu = nullptr;
    // Menu items; the a-prefixed ones are the Edit menu's, the same commands
    // without it the context menu's.
    QAction* EncAutoItem = nullptr;
    QAction* EncShiftJisItem = nullptr;
    QAction* EncEucJpItem = nullptr;
    QAction* FileRunItem = nullptr;
    QAction* FileItem = nullptr;
    QAction* FolderItem = nullptr;
    QAction* WorkFolderItem = nullptr;
    QAction* StopItem = nullptr;
    QAction* RecentItem = nullptr;
    QAction* SaveBothItem = nullptr;
    QAction* SaveStdOutItem = nullptr;
    QAction* SaveStdErrItem = nullptr;
    QAction* PrtBothItem = nullptr;
    QAction* PrtStdOutItem = nullptr;
    QAction* PrtStdErrItem = nullptr;
    QAction* aUndoItem = nullptr;
    QAction* aCutItem = nullptr;
    QAction* aCopyItem = nullptr;
    QAction* aPasteItem = nullptr;
    QAction* aSelectAllItem = nullptr;
    QAction* aClearItem = nullptr;
    QAction* aFindItem = nullptr;
    QAction* aFindNextItem = nullptr;
    QAction* NoneCmdItem = nullptr;
    QAction* CmdCanItem = nullptr;
    QAction* SetCmdItem = nullptr;
    QAction* TagJumpItem = nullptr;
    QAction* AboutItem = nullptr;
    QAction* UndoItem = nullptr;
    QAction* CutItem = nullptr;
    QAction* CopyItem = nullptr;
    QAction* PasteItem = nullptr;
    QAction* SelectAllItem = nullptr;
    QAction* ClearItem = nullptr;
    QAction* FindItem = nullptr;
    QAction* FindNextItem = nullptr;
};

// WhenModal actions that have not run or given up yet.
inline int& PendingModals() {
    static int pending = 0;
    return pending;
}

// Runs action on the next modal dialog of type T (other than `over`) once it
// is active, as a user sees it, polling so that a test never waits on a modal
// dialog; one left open is closed and fails the test.
template <typename T = QWidget>
void WhenModal(std::type_identity_t<std::function<void(T*)>> action, QWidget* over = nullptr) {
    ++PendingModals();
    auto* timer = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, action, over] {
        // A file dialog still fills its name field from the folder until it
        // has the focus, so the dialog counts as open once it is active.
        T* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        const bool ready = dialog && dialog != over && dialog->isVisible() &&
                           QApplication::activeWindow() == dialog;
        if (!ready && clock->elapsed() < 5000)
            return;
        timer->stop();
        timer->deleteLater();
        --PendingModals();
        if (!ready) {
            ADD_FAILURE() << "no " << T::staticMetaObject.className() << " opened";
            return;
        }
        QPointer<T> open = dialog;
        action(dialog);
        if (open && open->isVisible()) {
            ADD_FAILURE() << "the dialog was left open";
            open->close();
        }
    });
    timer->start(10);
}

// Types path into a file dialog's name field and presses Return, as a user does.
inline void TypePath(QWidget* dialog, const QString& path) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    dialog->activateWindow();
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, path);
    // The completer may offer a name it has just read from the folder; the
    // user dismisses it and keeps what was typed.
    if (QCompleter* completer = edit->completer(); completer && completer->popup()->isVisible())
        completer->popup()->hide();
    QTest::keyClick(edit, Qt::Key_Return);
}

// ---- result panes, read and set as a user sees them. Positions count
// UTF-16 units of the shown text (lines joined by LF), as a text edit counts
// them; the conversions assume plain UTF-8 text without escape sequences.

// The pane's shown text (its document's text once edited).
inline QString PaneText(const OutputPane* pane) {
    if (pane->IsEdited())
        return pane->Editor()->toPlainText();
    QStringList lines;
    for (int64_t i = 0; i < pane->LineCount(); ++i)
        lines << pane->OutputLine(i);
    return lines.join(u'\n');
}

// The pane holds text as if a command had written it in UTF-8.
inline void SetPaneText(OutputPane* pane, const QString& text) {
    pane->Clear();
    pane->AppendBytes(text.toStdString());
}

inline int PaneUnits(const OutputPane* pane, int64_t byteOffset) {
    return int(QString::fromUtf8(pane->Bytes().substr(0, size_t(byteOffset))).size());
}

inline int64_t PaneByteOffset(const OutputPane* pane, int units) {
    return PaneText(pane).left(units).toUtf8().size();
}

inline int PaneCaret(const OutputPane* pane) {
    return pane->IsEdited() ? pane->Editor()->textCursor().position()
                            : PaneUnits(pane, pane->CaretPosition());
}

inline std::pair<int, int> PaneSelection(const OutputPane* pane) {
    if (pane->IsEdited()) {
        const QTextCursor c = pane->Editor()->textCursor();
        return {c.selectionStart(), c.selectionEnd()};
    }
    return {PaneUnits(pane, pane->SelectionStart()), PaneUnits(pane, pane->SelectionEnd())};
}

// The caret at pos, the selection from anchor when one is given.
inline void SetPaneCaret(OutputPane* pane, int pos, int anchor = -1) {
    if (pane->IsEdited()) {
        QTextCursor c = pane->Editor()->textCursor();
        c.setPosition(anchor < 0 ? pos : anchor);
        if (anchor >= 0)
            c.setPosition(pos, QTextCursor::KeepAnchor);
        pane->Editor()->setTextCursor(c);
        return;
    }
    pane->SetSelection(PaneByteOffset(pane, anchor < 0 ? pos : anchor), PaneByteOffset(pane, pos));
}

// The caret offset units into line (from 0).
inline void SetPaneCaretLine(OutputPane* pane, int line, int offset = 0) {
    const QStringList lines = PaneText(pane).split(u'\n');
    int pos = offset;
    for (int i = 0; i < line && i < lines.size(); ++i)
        pos += int(lines[i].size()) + 1;
    SetPaneCaret(pane, pos);
}

// Types text at the caret as the user does with the keyboard: the pane
// becomes its editable document first.
inline void TypeIntoPane(OutputPane* pane, const QString& text) {
    pane->BeginEditing();
    pane->Editor()->insertPlainText(text);
}

// Japanese text long enough for the encoding guess to be sure of it.
inline QString ShiftJisSample() {
    return QStringLiteral("日本語のテキストを表示します。\n"
                          "コンパイラのメッセージ：ファイルが見つかりません\n"
                          "警告：変数が使われていません\n");
}

// ShiftJisSample() in Shift_JIS, as bytes (a fixture, so that the tests need
// no converter of their own: the Windows build's Qt has none for Shift_JIS).
inline QByteArray ShiftJisSampleBytes() {
    return QByteArray("\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67\x82\xf0\x95"
                      "\x5c\x8e\xa6\x82\xb5\x82\xdc\x82\xb7\x81\x42\x0a"
                      "\x83\x52\x83\x93\x83\x70\x83\x43\x83\x89\x82\xcc\x83\x81\x83\x62\x83\x5a\x81"
                      "\x5b\x83\x57\x81\x46\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x8c\xa9\x82\xc2"
                      "\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x0a"
                      "\x8c\x78\x8d\x90\x81\x46\x95\xcf\x90\x94\x82\xaa\x8e\x67\x82\xed\x82\xea\x82"
                      "\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x0a");
}

// The widget that takes the keys of w (an edited pane's document).
inline QWidget* FocusTarget(QWidget* w) {
    return w->focusProxy() ? w->focusProxy() : w;
}

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        SetMessageHook(
            [this](const QString& kind, const QString& text) { messages << kind + u':' + text; });
    }
    void TearDown() override { SetMessageHook({}); }

    QString settingsPath() const { return m_dir.filePath(QStringLiteral("registry.reg")); }
    QString dirPath(const QString& name) const { return m_dir.filePath(name); }
    static QString binDir() { return QStringLiteral(KELVANE_TEST_BIN_DIR); }
    static QString helper(const QString& name) { return binDir() + u'/' + name; }

    void writeSettings(const QByteArray& text) {
        QFile f(settingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray readSettings() const {
        QFile f(settingsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::unique_ptr<TKelvaneForm> makeForm(const QString& launcher = binDir() + "/tessaly") {
        return std::make_unique<TKelvaneForm>(
            std::make_unique<RegFileStore>(settingsPath().toStdString()), launcher);
    }

    // Processes events until done() holds or timeoutMs passes.
    static bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    // The text of the one error box shown since the last call (taken out of
    // messages); a failure of the test when there was none or more than one.
    QString takeErrorBox() {
        QStringList errors;
        for (qsizetype i = 0; i < messages.size();) {
            if (messages[i].startsWith(QStringLiteral("error:")))
                errors << messages.takeAt(i).mid(6);
            else
                ++i;
        }
        if (errors.size() != 1) {
            ADD_FAILURE() << "error boxes shown: " << errors.size() << ": "
                          << errors.join(QStringLiteral(" | ")).toStdString();
            return QString();
        }
        return errors.front();
    }

    QStringList messages;

private:
    QTemporaryDir m_dir;
};
