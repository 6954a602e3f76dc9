// Input to the running command: a checkable menu item keeps the command's
// standard input open for the runs that follow; during such a run an input
// line under the panes sends what is typed, with a line break, and Ctrl+D
// there closes the input (the command sees its end). Without the item a
// command sees the end of its input at once, as it always did. What is sent
// is handed on (Sent) to be shown, never counted or saved as output. It
// touches the row it creates, its menu item and the run's input.
#pragma once

#include <QObject>
#include <string_view>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QWidget;
class RunController;

class CommandInput final : public QObject {
    Q_OBJECT

public:
    struct Widgets {
        QWidget* panesPanel = nullptr; // gets the input row, laid out by the window
        QMenu* menu = nullptr;         // gets the switch, before `before`
        QAction* before = nullptr;
    };
    CommandInput(const Widgets& widgets, RunController* runner);

    // Whether the next run keeps its input open.
    bool Wanted() const;
    QAction* SwitchItem() const { return m_switch; }
    QWidget* Row() const { return m_row; }
    QLineEdit* Line() const { return m_line; }

    // A run started (shows the row when its input is open) or ended (hides it).
    void RunStarted();
    void RunEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The bytes written to the command's input, line break included.
    void Sent(std::string_view bytes);
    // The row was shown or hidden: the panes are laid out anew.
    void rowToggled();

private:
    void SendLine();
    void CloseInput();
    void InputClosed();

    Widgets m_w;
    RunController* m_runner;
    QAction* m_switch = nullptr;
    QWidget* m_row = nullptr;
    QLabel* m_label = nullptr;
    QLineEdit* m_line = nullptr;
};
