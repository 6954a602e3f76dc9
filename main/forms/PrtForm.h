// The print range dialog. It is created with the other forms but nothing
// shows it: printing always prints every line.
#pragma once

#include <QDialog>
#include <memory>

class QPrinter;
namespace Ui {
class TPrintDlg;
}

class TPrintDlg final : public QDialog {
    Q_OBJECT

public:
    explicit TPrintDlg(QWidget* parent = nullptr);
    ~TPrintDlg() override;

    // The printer that the setup button configures.
    void SetPrinter(QPrinter* printer) { m_printer = printer; }
    void SetupBtnClick();

private:
    std::unique_ptr<Ui::TPrintDlg> ui;
    QPrinter* m_printer = nullptr;
};
