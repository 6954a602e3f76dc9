/*
 * Edits one command line in a dialog. The caller fills the box with SetEditorCommand and reads it
 * back with EditorCommand; OK accepts whatever the box holds, unchecked. Each time the program
 * shows the dialog, showEvent runs FormShow to centre it and put the focus in the box.
 */
#include "SetEditor.h"

#include "AppLook.h"
#include "ui_SetEditor.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

TSetEditorForm::TSetEditorForm(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TSetEditorForm>()) {
    ui->setupUi(this);
    SetDialogFrame(this);
    // The layout holds the dialog at its size hint, so the edit box's minimum width below helps
    // set the dialog's width.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    ui->ToolEdit->setMinimumWidth(320);
    connect(ui->RefBtn, &QPushButton::clicked, this, &TSetEditorForm::RefBtnClick);
    connect(ui->OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CanBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TSetEditorForm::~TSetEditorForm() = default;

void TSetEditorForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, as on restoring a minimised window;
    // they must not move the window or the focus.
    if (!event->spontaneous())
        FormShow();
}

QString TSetEditorForm::EditorCommand() const {
    return ui->ToolEdit->text();
}

void TSetEditorForm::SetEditorCommand(const QString& commandLine) {
    ui->ToolEdit->setText(commandLine);
}

void TSetEditorForm::FormShow() {
    CentreOnScreen(this, ScreenArea::Available);
    ui->ToolEdit->setFocus();
}

void TSetEditorForm::RefBtnClick() {
    if (!RefDlg) {
        RefDlg = new QFileDialog(this, QStringLiteral("ファイルの参照"));
        RefDlg->setObjectName(QStringLiteral("RefDlg"));
        RefDlg->setOption(QFileDialog::DontUseNativeDialog);
        RefDlg->setAcceptMode(QFileDialog::AcceptOpen);
        RefDlg->setFileMode(QFileDialog::ExistingFile);
        // Programs here seldom have an extension, so "all files" is every name.
        RefDlg->setNameFilter(QStringLiteral("すべてのファイル (*)"));
    }
    if (RefDlg->exec() != QDialog::Accepted || RefDlg->selectedFiles().isEmpty())
        return;
    ui->ToolEdit->setText(QDir::toNativeSeparators(RefDlg->selectedFiles().first()));
}
