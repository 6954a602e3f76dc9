// The printing window: shown while a print job is written, with a button
// that asks to stop it.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TOnPrtForm;
}

class TOnPrtForm final : public QDialog {
    Q_OBJECT

public:
    // Give it no parent: the main window is disabled while printing, and a
    // disabled window disables its child windows too.
    explicit TOnPrtForm(QWidget* parent = nullptr);
    ~TOnPrtForm() override;

    // Clears CancelFlag, shows the window without making it modal and lets
    // pending events run once.
    void ShowProgress();
    // CancelFlag as it was before pending events ran once: a click handled
    // now is seen at the next call.
    bool CheckCancel();
    void CanBtnClick();

    bool CancelFlag = false;

protected:
    void reject() override; // Esc presses the stop button; the window stays
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TOnPrtForm> ui;
};
