/*
 * Lets the user enter a command: showing the dialog centres it and puts the focus in the title
 * field, the browse button inserts a chosen path into the command line, and OK trims that line and
 * accepts only if text is left. One browse dialog is built with the form and reused for each
 * browse.
 */
#include "SetCmd.h"

#include "ui_SetCmd.h"

#include "ArgSplit.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>

// The form is the browse dialog's parent and deletes it, so the raw pointer needs no delete.
TSetCmdForm::TSetCmdForm(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TSetCmdForm>()), m_refDlg(new QFileDialog(this)) {
    ui->setupUi(this);
    // A fixed dialog frame: no resizing, no help button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    m_refDlg->setObjectName(QStringLiteral("RefDlg"));
    m_refDlg->setOption(QFileDialog::DontUseNativeDialog);
    m_refDlg->setFileMode(QFileDialog::ExistingFile);
    m_refDlg->setWindowTitle(QStringLiteral("ファイルの参照"));
    // Shown as "すべてのファイル"; "*" because "*.*" would miss names without a dot here.
    m_refDlg->setOption(QFileDialog::HideNameFilterDetails);
    m_refDlg->setNameFilter(QStringLiteral("すべてのファイル (*)"));

    connect(ui->RefBtn, &QPushButton::clicked, this, &TSetCmdForm::RefBtnClick);
    connect(ui->OkBtn, &QPushButton::clicked, this, &TSetCmdForm::OkBtnClick);
}

TSetCmdForm::~TSetCmdForm() = default;

void TSetCmdForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore from minimised; they
    // must not move the window or take the focus.
    if (!event->spontaneous())
        FormShow();
}

void TSetCmdForm::FormShow() {
    if (QScreen* s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->geometry().center());
        move(frame.topLeft());
    }
    ui->TitleEdit->setFocus();
}

void TSetCmdForm::RefBtnClick() {
    const int result = m_refDlg->exec();
    // The name field's completion list is a window of its own and can
    // outlive the dialog when Return took a completion.
    for (QCompleter* completer : m_refDlg->findChildren<QCompleter*>())
        if (QAbstractItemView* popup = completer->popup())
            popup->hide();
    if (result == QDialog::Accepted) {
        const QStringList files = m_refDlg->selectedFiles();
        // insert() replaces the selection or adds at the cursor, so the rest of the line stays.
        if (!files.isEmpty())
            ui->ToolEdit->insert(QDir::toNativeSeparators(files.first()));
    }
    ui->ToolEdit->setFocus();
}

void TSetCmdForm::OkBtnClick() {
    // The trimmed text goes back into the field, where the caller reads it: "  ls -l " becomes "ls
    // -l", and a line of blanks becomes empty and gets the warning. UTF-8 bytes above 127 are
    // never trimmed, so no character is cut.
    ui->ToolEdit->setText(
        QString::fromStdString(kelvane::TrimCommandLine(ui->ToolEdit->text().toStdString())));
    if (ui->ToolEdit->text().isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("警告"),
                        QStringLiteral("コマンドラインを設定してください"), QMessageBox::Ok, this);
        box.exec();
        return;
    }
    accept();
}
