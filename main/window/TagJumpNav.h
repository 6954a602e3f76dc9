// Tag jump: starting the editor on the file and line that an output line
// names (the Tag Jump item, a double-click on such a line, and stepping to
// the next or previous message), and setting the editor's command template.
// It touches the two panes and the items it is handed, the editor setting
// dialog and the editor template in the settings; the editor runs in the
// folder that the window hands in.
#pragma once

#include "KelvaneForms.h"
#include "ResultPanes.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <initializer_list>
#include <memory>

class QAction;
class TKelvaneReg;

class TagJumpNav final : public QObject {
    Q_OBJECT

public:
    struct Widgets {
        QWidget* window = nullptr; // where the focus is looked up
        ResultPanes panes;
        QAction* tagJumpItem = nullptr;
        QAction* nextMessageItem = nullptr;
        QAction* prevMessageItem = nullptr;
        QAction* editorItem = nullptr;
    };
    TagJumpNav(const Widgets& widgets, const std::unique_ptr<TKelvaneReg>& reg,
               const KelvaneForms& forms, std::function<QString()> workingFolder);

    // Selects a message's line in its pane and starts the editor on it; focusPane moves the
    // focus into the pane.
    void JumpToMessage(OutputPane* pane, int64_t line, bool focusPane);
    // Stepping through the messages asks step first (the problems list while it is shown);
    // when it answers true, it has stepped.
    void SetStepper(std::function<bool(int direction)> step) { m_stepper = std::move(step); }

public slots:
    void TagJumpItemClick();
    void NextMessageItemClick();
    void PrevMessageItemClick();
    void EditorItemClick();

private:
    // Starts the editor on the file and line that the output line names.
    void JumpToLine(const QString& line);
    bool DoubleClickJump(OutputPane* pane, const QPoint& globalPos);
    void StepMessage(int direction);
    bool StepThrough(std::initializer_list<OutputPane*> panes, OutputPane* from, int direction);

    Widgets m_w;
    const std::unique_ptr<TKelvaneReg>& m_reg;
    const KelvaneForms& m_forms;
    std::function<QString()> m_workingFolder;
    QPointer<OutputPane> m_messagePane; // where stepping through the messages last stopped
    std::function<bool(int)> m_stepper;
};
