/*
 * Shows a local HTML help file in a text browser, opened at a named anchor, or a message with the
 * path when the file is missing.
 */
#include "HelpView.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

THelpView::THelpView(const QString& helpFile, QWidget* parent)
    : QDialog(parent), m_helpFile(helpFile), m_browser(new QTextBrowser(this)) {
    setWindowTitle(QStringLiteral("Kelvane ヘルプ"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_browser->setAccessibleName(QStringLiteral("ヘルプ"));
    layout->addWidget(m_browser);
    resize(640, 520);
}

void THelpView::ShowTopic(const QString& topic) {
    // Tested on each call, so a file that appears later is found.
    if (!QFileInfo::exists(m_helpFile)) {
        m_browser->setPlainText(QStringLiteral("ヘルプファイル %1 が見つかりません")
                                    .arg(QDir::toNativeSeparators(m_helpFile)));
    } else {
        QUrl url = QUrl::fromLocalFile(m_helpFile);
        if (!topic.isEmpty())
            url.setFragment(topic);
        m_browser->setSource(url);
        if (!topic.isEmpty())
            m_browser->scrollToAnchor(topic);
    }
    show();
    raise();
    activateWindow();
}

QString FindHelpFile(const QString& binDir) {
    // The ".." stays in the result: "/usr/bin" gives "/usr/bin/../share/kelvane/help.html".
    return QDir(binDir).absoluteFilePath(QStringLiteral("../share/kelvane/help.html"));
}
