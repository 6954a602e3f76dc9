// The edit commands of the Edit menu and of the panes' pop-up menu: undo,
// cut, copy, paste, select all and clear on the command line or the pane
// with the focus; the encoding a pane is shown in; find; and the panes'
// font. It touches the command line, the two panes, the items and menus it
// is handed, the find dialog and the font setting; clearing tells the window
// through Cleared.
#pragma once

#include "KelvaneForms.h"
#include "ResultPanes.h"

#include <QObject>
#include <memory>

class QAction;
class QActionGroup;
class QFontDialog;
class QLineEdit;
class QMenu;
class QShortcut;
class TKelvaneReg;

class EditCommands final : public QObject {
    Q_OBJECT

public:
    // An edit command as it stands in the Edit menu and in the pop-up menu.
    struct ItemPair {
        QAction* item = nullptr;
        QAction* twin = nullptr;
    };
    struct Widgets {
        QWidget* window = nullptr; // where the focus is looked up; parent of the dialogs
        QLineEdit* cmdline = nullptr;
        ResultPanes panes;
        QMenu* editMenu = nullptr;
        ItemPair undo, cut, copy, paste, selectAll, clear, find, findNext;
        QAction* encAuto = nullptr;
        QAction* encUtf8 = nullptr;
        QAction* encShiftJis = nullptr;
        QAction* encEucJp = nullptr;
        QAction* fontItem = nullptr;
    };
    EditCommands(const Widgets& widgets, const std::unique_ptr<TKelvaneReg>& reg,
                 const KelvaneForms& forms);

    // The pop-up menu of the panes, its items the Edit menu's twins.
    QMenu* AreaPopup() const { return m_areaPopup; }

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

signals:
    // The command line and both panes were emptied.
    void Cleared();
    // What find has to say in the status bar (empty: nothing).
    void FindStatus(const QString& text);
    // A search runs on, or has ended: while it runs Esc stops it, not the
    // command.
    void FindRunning(bool running);

private:
    // The control that holds, or last held, the keyboard focus in the window.
    QWidget* ActiveControl() const;
    // The pane the encoding items act on: the one with the focus, else StdOut.
    OutputPane* EncodingPane() const;
    void UpdateEncodingChecks();
    void SetEditEnabling(QAction* undo, QAction* cut, QAction* copy, QAction* paste, QAction* find,
                         QAction* findNext);
    template <typename LineOp, typename PaneOp> void ApplyToControl(LineOp lineOp, PaneOp paneOp);
    void FindEnded(OutputPane* pane, bool found);

    Widgets m_w;
    const std::unique_ptr<TKelvaneReg>& m_reg;
    const KelvaneForms& m_forms;
    QMenu* m_areaPopup = nullptr;
    QActionGroup* m_encodingGroup = nullptr;
    QFontDialog* FontDlg = nullptr;
    QShortcut* m_stopFind = nullptr; // Esc while a search runs
    QString m_findText;              // what the running search looks for
};
