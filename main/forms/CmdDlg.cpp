/*
 * Edits the registered commands directly in the settings object that Execute holds for the length
 * of one modal run. Titles and command lines sit in two parallel vectors, and a list row is the
 * index into both. The list holds only blank items, so their number must follow the vectors, and a
 * change of text needs a repaint. Each button handler changes the vectors first and then the list
 * and selection. The help window is shared with the rest of the program and is made modal only
 * while it is open from here.
 */
#include "CmdDlg.h"

#include "HelpView.h"
#include "KelvaneRegs.h"
#include "NarrowText.h"
#include "SetCmd.h"
#include "ui_CmdDlg.h"

#include <QEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTimer>
#include <utility>

namespace {

// Smallest row height in pixels: a font 12 high gets rows of 15, one 18 high gets rows of 18.
constexpr int ItemHeight = 15;

// The list's items are empty placeholders; each is painted from the
// settings at the moment it is drawn.
class ToolItemDelegate final : public QStyledItemDelegate {
public:
    explicit ToolItemDelegate(const TCmdForm* form) : QStyledItemDelegate(nullptr), m_form(form) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        m_form->ToolListBoxDrawItem(painter, option, index.row());
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // Never clip the text of a taller font.
        return QSize(option.rect.width(), std::max(ItemHeight, option.fontMetrics.height()));
    }

private:
    const TCmdForm* m_form;
};

} // namespace

TCmdForm::TCmdForm(TSetCmdForm& setCmdForm, THelpView* helpView, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TCmdForm>()), m_setCmdForm(setCmdForm),
      m_helpView(helpView) {
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* delegate = new ToolItemDelegate(this);
    // A view does not own its delegate, so the list box is made its parent and deletes it.
    delegate->setParent(ui->ToolListBox);
    ui->ToolListBox->setItemDelegate(delegate);
    ui->HelpBtn->setEnabled(m_helpView != nullptr);
    // The filter watches for the help window being hidden. The pointer is a plain one, so the help
    // window must outlive this form.
    if (m_helpView)
        m_helpView->installEventFilter(this);

    connect(ui->ToolListBox, &QListWidget::itemSelectionChanged, this, &TCmdForm::ToolListBoxClick);
    connect(ui->AddBtn, &QPushButton::clicked, this, &TCmdForm::AddBtnClick);
    connect(ui->DelBtn, &QPushButton::clicked, this, &TCmdForm::DelBtnClick);
    connect(ui->EditBtn, &QPushButton::clicked, this, &TCmdForm::EditBtnClick);
    connect(ui->UpBtn, &QToolButton::clicked, this, &TCmdForm::UpBtnClick);
    connect(ui->DownBtn, &QToolButton::clicked, this, &TCmdForm::DownBtnClick);
    connect(ui->HelpBtn, &QPushButton::clicked, this, &TCmdForm::HelpBtnClick);
}

TCmdForm::~TCmdForm() {
    if (m_helpView)
        m_helpView->removeEventFilter(this);
}

int TCmdForm::Execute(TKelvaneReg& settings) {
    // Set for the modal run only; handlers and painting test for null outside it.
    m_reg = &settings;
    const int result = exec();
    m_reg = nullptr;
    return result;
}

void TCmdForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimized window, and
    // must not reset the list and its selection.
    if (!event->spontaneous())
        FormShow();
}

void TCmdForm::FormShow() {
    ui->ToolListBox->clear();
    if (m_reg)
        for (size_t i = 0; i < m_reg->ToolCmds.size(); ++i)
            ui->ToolListBox->addItem(new QListWidgetItem);
    // Opens with nothing selected. The buttons are then updated directly, since no selection
    // signal is certain to come.
    Select(-1);
    UpdateButtons();
}

int TCmdForm::SelectedIndex() const {
    // Asks for the selection, not the current row, as the two can differ in Qt.
    const QModelIndexList rows = ui->ToolListBox->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TCmdForm::Select(int index) {
    ui->ToolListBox->setCurrentRow(index);
}

void TCmdForm::UpdateButtons() {
    const bool selected = SelectedIndex() >= 0;
    ui->DelBtn->setEnabled(selected);
    ui->EditBtn->setEnabled(selected);
}

void TCmdForm::ToolListBoxClick() {
    UpdateButtons();
}

QString TCmdForm::ItemText(int i) const {
    // Painting may ask for a row while no settings are attached; it then gets empty text.
    if (!m_reg || i < 0 || i >= int(m_reg->ToolCmds.size()))
        return QString();
    const std::string& title = m_reg->ToolTitles[i];
    // Position 0 with an empty title and the command "ls" shows "01: ls"; position 99 starts with
    // "100: ". Both arguments are replaced in one pass, so a "%1" inside a title stays as typed.
    return QStringLiteral("%1: %2").arg(QString::number(i + 1).rightJustified(2, u'0'),
                                        FromNarrow(title.empty() ? m_reg->ToolCmds[i] : title));
}

void TCmdForm::ToolListBoxDrawItem(QPainter* painter, const QStyleOptionViewItem& option,
                                   int index) const {
    const bool selected = option.state & QStyle::State_Selected;
    // The painter is shared by all rows, so pen and font are put back afterwards.
    painter->save();
    painter->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.font);
    painter->drawText(option.rect.adjusted(2, 0, 0, 0),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, ItemText(index));
    painter->restore();
}

void TCmdForm::AddBtnClick() {
    if (!m_reg)
        return;
    if (int(m_reg->ToolCmds.size()) >= m_reg->ToolMax) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("情報"),
                        QStringLiteral("これ以上登録できません"), QMessageBox::Ok, this);
        box.exec();
        return;
    }
    m_setCmdForm.setWindowTitle(QStringLiteral("コマンド追加"));
    m_setCmdForm.SetFields(QString(), QString());
    // An accepted dialog without a command line counts as a cancel; an empty title is allowed, as
    // the list then shows the command.
    if (m_setCmdForm.exec() != QDialog::Accepted || m_setCmdForm.CommandLine().isEmpty())
        return;
    // Both vectors must grow together, and before the row is added, so that the new row has text
    // to paint.
    m_reg->ToolTitles.push_back(ToNarrow(m_setCmdForm.Title()));
    m_reg->ToolCmds.push_back(ToNarrow(m_setCmdForm.CommandLine()));
    ui->ToolListBox->addItem(new QListWidgetItem);
    Select(ui->ToolListBox->count() - 1);
    UpdateButtons();
}

void TCmdForm::EditBtnClick() {
    const int i = SelectedIndex();
    if (!m_reg || i < 0)
        return;
    m_setCmdForm.setWindowTitle(QStringLiteral("コマンド編集"));
    m_setCmdForm.SetFields(FromNarrow(m_reg->ToolTitles[i]), FromNarrow(m_reg->ToolCmds[i]));
    if (m_setCmdForm.exec() != QDialog::Accepted || m_setCmdForm.CommandLine().isEmpty())
        return;
    m_reg->ToolTitles[i] = ToNarrow(m_setCmdForm.Title());
    m_reg->ToolCmds[i] = ToNarrow(m_setCmdForm.CommandLine());
    // The item itself did not change, so the list would not repaint on its own.
    ui->ToolListBox->viewport()->update();
}

void TCmdForm::DelBtnClick() {
    const int i = SelectedIndex();
    if (!m_reg || i < 0)
        return;
    QMessageBox box(QMessageBox::Question, QStringLiteral("確認"),
                    QStringLiteral("削除してもよろしいですか?"),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Ok);
    if (box.exec() != QMessageBox::Ok)
        return;
    m_reg->ToolTitles.erase(m_reg->ToolTitles.begin() + i);
    m_reg->ToolCmds.erase(m_reg->ToolCmds.begin() + i);
    // takeItem hands the item over to the caller, who must delete it.
    delete ui->ToolListBox->takeItem(i);
    const int count = ui->ToolListBox->count();
    // The selection stays at the same position, or moves to the new last row: deleting row 2 of 3
    // leaves two rows and selects min(2, 1) = 1. The rows below have new numbers, hence the full
    // repaint.
    Select(count == 0 ? -1 : std::min(i, count - 1));
    ui->ToolListBox->viewport()->update();
    UpdateButtons();
}

// Both positions must be valid and settings attached; the callers check this.
void TCmdForm::Exchange(int a, int b) {
    std::swap(m_reg->ToolTitles[a], m_reg->ToolTitles[b]);
    std::swap(m_reg->ToolCmds[a], m_reg->ToolCmds[b]);
    // The items themselves are alike; only what they show moved.
    ui->ToolListBox->viewport()->update();
}

void TCmdForm::UpBtnClick() {
    const int i = SelectedIndex();
    // Covers no selection (-1) as well as the first row, which cannot move up.
    if (!m_reg || i <= 0)
        return;
    Exchange(i, i - 1);
    // The selection follows the moved command, so repeated clicks carry it further.
    Select(i - 1);
}

void TCmdForm::DownBtnClick() {
    const int i = SelectedIndex();
    if (!m_reg || i < 0 || i >= ui->ToolListBox->count() - 1)
        return;
    Exchange(i, i + 1);
    Select(i + 1);
}

void TCmdForm::HelpBtnClick() {
    if (!m_helpView)
        return;
    // This dialog is modal: the help window must be modal too to take input
    // while it is open; it drops that again once it is closed.
    m_helpView->hide();
    // Qt applies a changed modality only when the window is next shown, so it is hidden first.
    m_helpView->setWindowModality(Qt::ApplicationModal);
    m_helpView->ShowTopic(QStringLiteral("REGCMD"));
}

bool TCmdForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_helpView && event->type() == QEvent::Hide &&
        m_helpView->windowModality() != Qt::NonModal) {
        THelpView* help = m_helpView;
        // Deferred because HelpBtnClick also hides the window just before showing it again. By the
        // time the timer fires it is visible, so it stays modal; after a real close it is still
        // hidden and becomes non-modal. With help as context, the call is dropped if that window
        // is destroyed.
        QTimer::singleShot(0, help, [help] {
            if (!help->isVisible())
                help->setWindowModality(Qt::NonModal);
        });
    }
    return QDialog::eventFilter(watched, event);
}
