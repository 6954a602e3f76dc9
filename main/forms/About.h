// The About box.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TAboutDlg;
}

class TAboutDlg final : public QDialog {
    Q_OBJECT

public:
    explicit TAboutDlg(QWidget* parent = nullptr);
    // Defined in About.cpp, where the form class is complete; unique_ptr cannot delete an
    // incomplete type.
    ~TAboutDlg() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TAboutDlg> ui;
};
