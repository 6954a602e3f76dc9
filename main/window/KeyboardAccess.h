// The main window without a mouse and for assistive technology: names for
// the controls whose looks say what they are, keys that move the focus
// (Ctrl+L to the command line, F6 and Shift+F6 round the command line and
// the two panes), and the tab order with the mode button in it. It touches
// only the widgets it is handed.
#pragma once

#include <QList>
#include <QObject>

class OutputPane;
class QAbstractButton;
class QLineEdit;
class QWidget;

class KeyboardAccess final : public QObject {
public:
    struct Widgets {
        QWidget* window = nullptr;
        QAbstractButton* blueBtn = nullptr;
        QAbstractButton* yellowBtn = nullptr;
        QLineEdit* cmdline = nullptr;
        QAbstractButton* execBtn = nullptr;
        OutputPane* stdOut = nullptr;
        OutputPane* stdErr = nullptr;
        QList<QWidget*> extra; // in F6's ring after the panes while shown
    };
    explicit KeyboardAccess(const Widgets& widgets);

    // Ctrl+L: the command line with its text selected.
    void FocusCommandLine();
    // F6 (forward) and Shift+F6: command line, stdout, stderr and round.
    void CycleFocus(bool forward);

private:
    Widgets m_w;
};
