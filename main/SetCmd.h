// The entry dialog for one registered command: its title and command line.
// Serves adding and editing; the caller sets the caption and both fields
// before showing it and reads them after an OK result.
#pragma once

#include <QDialog>
#include <memory>

class QFileDialog;
namespace Ui {
class TSetCmdForm;
}

class TSetCmdForm final : public QDialog {
    Q_OBJECT

public:
    explicit TSetCmdForm(QWidget* parent = nullptr);
    ~TSetCmdForm() override;

    Ui::TSetCmdForm& form() { return *ui; }
    // The browse dialog behind RefBtn.
    QFileDialog* RefDlg() const { return m_refDlg; }

public slots:
    void RefBtnClick();
    void OkBtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    std::unique_ptr<Ui::TSetCmdForm> ui;
    QFileDialog* m_refDlg;
};
