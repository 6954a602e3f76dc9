// The find dialog: the search text and its history for the program's lifetime.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TFindDlg;
}

class TFindDlg final : public QDialog {
    Q_OBJECT

public:
    explicit TFindDlg(QWidget* parent = nullptr);
    ~TFindDlg() override;

    // The text of DataCombo: what find next searches for, also after Cancel.
    QString SearchText() const;

    void FindNextBtnClick();
    // Puts the box's text at the head of the history unless an entry equals
    // it when letter case is ignored.
    void AddToHistory();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    std::unique_ptr<Ui::TFindDlg> ui;
};
