// Loading collected bytes into a result pane and counting its screen lines.
#pragma once

#include <QFont>
#include <QString>
#include <QTextOption>
#include <future>
#include <string_view>

class QPlainTextEdit;

// The bytes as pane text: decoded from the locale's encoding (UTF-8 here);
// CR LF, a lone CR and a lone LF each end one line; invalid sequences and NUL
// bytes become visible replacement characters.
QString DecodePaneText(std::string_view bytes);

// What the screen-line count needs of a pane, read on the GUI thread.
struct ScreenLineMetrics {
    QFont font;
    QTextOption option;
    qreal width = 0; // available to one line
};
ScreenLineMetrics PaneMetrics(const QPlainTextEdit* pane);

// The Windows face names the settings and the design use, mapped to the
// installed Japanese fonts (the first fixed pitch, the second proportional)
// whose backslash is a backslash.
void SubstituteWindowsFaceNames();

// Number of screen lines the pane lays out for text (what it holds) at its
// current width (word wrap), an empty last line not counted. Lines of
// printable ASCII that fit are counted arithmetically; only the others are
// laid out.
qsizetype CountScreenLines(const QPlainTextEdit* pane, const QString& text);
// The same from metrics taken before; safe on a worker thread.
qsizetype CountScreenLines(const ScreenLineMetrics& metrics, QStringView text);
// The same on worker threads (two for a large text); metrics and text must
// outlive the result.
std::future<qsizetype> CountScreenLinesAsync(const ScreenLineMetrics& metrics, const QString& text);

// The same count taken from Qt's own layout of every block (slow; for tests).
qsizetype CountScreenLinesByLayout(QPlainTextEdit* pane);
