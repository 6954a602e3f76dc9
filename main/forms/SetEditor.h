// The tag-jump editor setting: the editor's command-line template.
#pragma once

#include <QDialog>
#include <memory>

class QFileDialog;
namespace Ui {
class TSetEditorForm;
}

class TSetEditorForm final : public QDialog {
    Q_OBJECT

public:
    explicit TSetEditorForm(QWidget* parent = nullptr);
    ~TSetEditorForm() override;

    // The editor's command-line template in the edit box: filled before a
    // showing, read after an OK result.
    QString EditorCommand() const;
    void SetEditorCommand(const QString& commandLine);

    // Browse: a chosen file's full path replaces the whole command line.
    void RefBtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    std::unique_ptr<Ui::TSetEditorForm> ui;
    QFileDialog* RefDlg = nullptr; // made on first use
};
