#include "SetCmd.h"

#include "AppLook.h"
#include "NarrowText.h"
#include "ui_SetCmd.h"

#include "ArgSplit.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <algorithm>

TSetCmdForm::TSetCmdForm(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TSetCmdForm>()), m_refDlg(new QFileDialog(this)) {
    ui->setupUi(this);
    // No help button; the width can be changed, the height stays.
    SetDialogFrame(this);
    setFixedHeight(sizeHint().height());
    resize(DesignWidth, height());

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
    if (!event->spontaneous())
        FormShow();
}

void TSetCmdForm::SetFields(const QString& title, const QString& commandLine) {
    ui->TitleEdit->setMaxLength(std::max<int>(TitleMax, int(title.size())));
    ui->TitleEdit->setText(title);
    ui->ToolEdit->setText(commandLine);
}

QString TSetCmdForm::Title() const {
    return ui->TitleEdit->text();
}

QString TSetCmdForm::CommandLine() const {
    return ui->ToolEdit->text();
}

void TSetCmdForm::FormShow() {
    if (QScreen* s = screen()) {
        // Wide enough for the whole command line, within the screen: the
        // other controls keep what they need at least.
        const QLineEdit* edit = ui->ToolEdit;
        const int others = minimumSizeHint().width() - edit->minimumSizeHint().width();
        // The edit box shows text inside its frame and a margin of 2 on each side.
        const int border = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
        const int needed =
            others + edit->fontMetrics().horizontalAdvance(edit->text()) + 2 * border + 2 * 2 + 1;
        const int widest = s->availableGeometry().width() * 9 / 10;
        resize(std::clamp(needed, DesignWidth, std::max(DesignWidth, widest)), height());
        CentreOnScreen(this, ScreenArea::Whole);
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
        if (!files.isEmpty())
            ui->ToolEdit->insert(QDir::toNativeSeparators(files.first()));
    }
    ui->ToolEdit->setFocus();
}

void TSetCmdForm::OkBtnClick() {
    ui->ToolEdit->setText(FromNarrow(kelvane::TrimCommandLine(ToNarrow(ui->ToolEdit->text()))));
    if (ui->ToolEdit->text().isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("警告"),
                        QStringLiteral("コマンドラインを設定してください"), QMessageBox::Ok, this);
        box.exec();
        return;
    }
    accept();
}
