// The main window's layout by hand, as the form was drawn: the command line
// stretches between the mode buttons and the run button, and the two result
// panes share the room below, the standard-error pane first at its stored
// height, then the pane that was larger taking up a change of the window's
// height. It watches the resizes of the two panels it is handed and touches
// only the widgets in them.
#pragma once

#include <QObject>

class QAbstractButton;
class QLineEdit;
class QSplitter;
class QWidget;

class WindowLayout final : public QObject {
public:
    struct Widgets {
        QWidget* window = nullptr;
        QWidget* cmdPanel = nullptr;
        QAbstractButton* modeBtn = nullptr; // its left margin is the panel's margin
        QLineEdit* cmdline = nullptr;
        QAbstractButton* execBtn = nullptr;
        QWidget* panesPanel = nullptr;
        QSplitter* splitter = nullptr;
        QWidget* stdOut = nullptr;
        QWidget* stdErr = nullptr;
        QWidget* outer = nullptr;    // holds the splitter and fills the panel; none: the splitter
        QWidget* inputRow = nullptr; // under the panes while shown
    };
    explicit WindowLayout(const Widgets& widgets);

    // The standard-error pane's height until the window is first on screen.
    void SetInitialPaneHeight(int height) { m_initialPaneHeight = height; }
    // After the input row was shown or hidden.
    void Relayout() { LayoutPanes(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CmdPanelResize();
    void Panel3CanResize();
    void LayoutPanes();

    Widgets m_w;
    int m_initialPaneHeight = 71;
    bool m_panesLaidOut = false;
    bool m_outAbsorbs = false;
};
