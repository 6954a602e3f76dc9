// The help window: shows the help document shipped with the program.
#pragma once

#include <QDialog>

class QTextBrowser;

class THelpView final : public QDialog {
    Q_OBJECT

public:
    // helpFile: the help document, an HTML file.
    THelpView(const QString& helpFile, QWidget* parent = nullptr);

    // Opens the window at the section whose anchor is topic (the start when empty).
    void ShowTopic(const QString& topic);
    QTextBrowser* browser() { return m_browser; }

private:
    QString m_helpFile;
    QTextBrowser* m_browser;
};

// Where the help document lies for a program in binDir: share/kelvane beside bin/.
QString FindHelpFile(const QString& binDir);
