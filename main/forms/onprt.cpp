/*
 * Shows a small window during work that keeps the thread busy, and records a wish to stop in
 * CancelFlag. Clicks are only handled while events run, so the working code has to call
 * CheckCancel regularly and end the job itself.
 */
#include "onprt.h"

#include "AppLook.h"
#include "ui_onprt.h"

#include <QApplication>
#include <QScreen>
#include <QShowEvent>

TOnPrtForm::TOnPrtForm(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TOnPrtForm>()) {
    ui->setupUi(this);
    // A tool window without frame buttons, above every other window.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint);
    setFixedSize(140, 55);
    connect(ui->CanBtn, &QPushButton::clicked, this, &TOnPrtForm::CanBtnClick);
}

TOnPrtForm::~TOnPrtForm() = default;

void TOnPrtForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    CentreOnScreen(this, ScreenArea::Available);
}

void TOnPrtForm::ShowProgress() {
    CancelFlag = false;
    show();
    // Lets the window be painted before the work starts.
    QApplication::processEvents();
}

bool TOnPrtForm::CheckCancel() {
    const bool cancel = CancelFlag;
    QApplication::processEvents();
    return cancel;
}

void TOnPrtForm::CanBtnClick() {
    CancelFlag = true;
}

// QDialog sends a close request here too, so closing also just sets the flag.
void TOnPrtForm::reject() {
    CanBtnClick();
}
