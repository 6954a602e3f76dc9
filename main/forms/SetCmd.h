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

    // Fills both fields before a showing. Typing keeps the title within
    // TitleMax characters; a longer stored title is shown and kept whole.
    void SetFields(const QString& title, const QString& commandLine);
    // What the fields hold; after an OK result the command line is trimmed
    // and never empty.
    QString Title() const;
    QString CommandLine() const;
    static constexpr int TitleMax = 64;
    // The width the dialog opens with at least.
    static constexpr int DesignWidth = 440;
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
