#include "About.h"

#include "AppLook.h"
#include "ui_About.h"

#include "KelvaneVersion.h"
#include <QScreen>
#include <QShowEvent>

TAboutDlg::TAboutDlg(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TAboutDlg>()) {
    ui->setupUi(this);
    // A dialog frame without the help or close buttons; Esc still closes it.
    SetDialogFrame(this, false);
    setFixedSize(387, 146);
    ui->Memo1->setPlainText(QStringLiteral("\nKelvane  ver " KELVANE_VERSION "\n"));
    ui->Memo1->selectAll();
    ui->Memo1->setAlignment(Qt::AlignCenter);
    ui->Memo1->moveCursor(QTextCursor::Start);
}

TAboutDlg::~TAboutDlg() = default;

void TAboutDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the screen, not on the main window.
    if (!event->spontaneous())
        CentreOnScreen(this, ScreenArea::Whole);
}
