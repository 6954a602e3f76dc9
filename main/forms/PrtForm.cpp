/*
 * A dialog whose OK and Cancel buttons close it with a result, and whose setup button opens a
 * print dialog on the printer given to SetPrinter.
 */
#include "PrtForm.h"

#include "AppLook.h"
#include "ui_PrtForm.h"

#include <QPrintDialog>

TPrintDlg::TPrintDlg(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TPrintDlg>()) {
    ui->setupUi(this);
    SetDialogFrame(this);
    connect(ui->OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CanBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->SetupBtn, &QPushButton::clicked, this, &TPrintDlg::SetupBtnClick);
}

TPrintDlg::~TPrintDlg() = default;

void TPrintDlg::SetupBtnClick() {
    // Until SetPrinter has been called there is nothing to configure, so the button does nothing.
    if (!m_printer)
        return;
    QPrintDialog PrinterSetupDialog1(m_printer, this);
    PrinterSetupDialog1.setOption(QAbstractPrintDialog::PrintPageRange, false);
    PrinterSetupDialog1.exec();
}
