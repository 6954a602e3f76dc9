#include "FndDlg.h"

#include "AppLook.h"
#include "NarrowText.h"
#include "TextSearch.h"
#include "ui_FndDlg.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QShowEvent>
#include <string>
#include <vector>

TFindDlg::TFindDlg(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TFindDlg>()) {
    ui->setupUi(this);
    // A fixed dialog frame with only a close box.
    SetDialogFrame(this);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    ui->DataCombo->setMinimumWidth(260);
    // Enter searches exactly what was typed: no completion from the history.
    ui->DataCombo->setCompleter(nullptr);
    connect(ui->FindNextBtn, &QPushButton::clicked, this, &TFindDlg::FindNextBtnClick);
    connect(ui->CanBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TFindDlg::~TFindDlg() = default;

QString TFindDlg::SearchText() const {
    return ui->DataCombo->currentText();
}

void TFindDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TFindDlg::FormShow() {
    CentreOnScreen(this, ScreenArea::Available);
    ui->DataCombo->setFocus();
    ui->DataCombo->lineEdit()->selectAll();
}

void TFindDlg::AddToHistory() {
    const QString text = SearchText();
    std::vector<std::string> history;
    for (int i = 0; i < ui->DataCombo->count(); ++i)
        history.push_back(ToNarrow(ui->DataCombo->itemText(i)));
    if (!kelvane::AddToHistory(history, ToNarrow(text)))
        return;
    ui->DataCombo->insertItem(0, text);
    // Inserting may move the current item into the edit box; the typed text stays.
    ui->DataCombo->setEditText(text);
}

void TFindDlg::FindNextBtnClick() {
    AddToHistory();
    accept();
}
