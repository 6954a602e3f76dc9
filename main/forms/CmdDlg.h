// The list of registered commands: add, edit, delete and reorder them. Every
// confirmed change goes straight into the settings object the caller hands over.
#pragma once

#include <QDialog>
#include <memory>

class QPainter;
class QStyleOptionViewItem;
class THelpView;
class TKelvaneReg;
class TSetCmdForm;
namespace Ui {
class TCmdForm;
}

class TCmdForm final : public QDialog {
    Q_OBJECT

public:
    // setCmdForm: the entry dialog that Add and Edit show. helpView: where
    // Help opens the help document; none disables Help.
    TCmdForm(TSetCmdForm& setCmdForm, THelpView* helpView, QWidget* parent = nullptr);
    ~TCmdForm() override;

    // Shows the list modally over the registered commands of settings.
    int Execute(TKelvaneReg& settings);

    // The selected position, -1 when nothing is selected.
    int SelectedIndex() const;
    // What the list shows for position i: "%02d: " and the title, or the
    // command line when the title is empty.
    QString ItemText(int i) const;

    void ToolListBoxDrawItem(QPainter* painter, const QStyleOptionViewItem& option,
                             int index) const;

public slots:
    void ToolListBoxClick();
    void AddBtnClick();
    void EditBtnClick();
    void DelBtnClick();
    void UpBtnClick();
    void DownBtnClick();
    void HelpBtnClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void UpdateButtons();
    void Select(int index);
    void Exchange(int a, int b);

    std::unique_ptr<Ui::TCmdForm> ui;
    TSetCmdForm& m_setCmdForm;
    THelpView* m_helpView;
    TKelvaneReg* m_reg = nullptr;
};
