/*
 * Turns raw bytes into pane text and works out how many screen lines that text takes at the pane's
 * width. PaneMetrics copies font, options and width out of the widget, after which counting needs
 * no widget and can run on worker threads. CountScreenLines settles short printable ASCII lines by
 * arithmetic and sends the others through a QTextLayout, while CountScreenLinesByLayout asks the
 * document's own layout for the same number.
 */
#include "PaneText.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <cmath>
#include <future>

QString DecodePaneText(std::string_view bytes) {
    QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    // One pass that rewrites line ends and NULs in place (the text only shrinks).
    QChar* out = text.data();
    // Taken after data(), which detaches the string, so reader and writer point into the same
    // buffer.
    const QChar* in = text.constData();
    const QChar* end = in + text.size();
    // w never passes p, because each step reads one or two characters and writes one: "a\r\nb"
    // shrinks from 4 characters to 3.
    QChar* w = out;
    for (const QChar* p = in; p < end; ++p) {
        const char16_t c = p->unicode();
        if (c == u'\r') {
            *w++ = u'\n';
            if (p + 1 < end && p[1] == u'\n')
                ++p;
        } else if (c == 0) {
            *w++ = QChar(QChar::ReplacementCharacter);
        } else {
            *w++ = *p;
        }
    }
    text.truncate(w - out);
    return text;
}

namespace {

// Width available to one line: what the plain-text layout subtracts from the
// viewport width.
qreal AvailableWidth(const QPlainTextEdit* pane) {
    const QTextDocument* doc = pane->document();
    qreal width = pane->viewport()->width();
    // A viewport that has no width yet counts as practically unbounded, so long lines do not wrap.
    if (width <= 0)
        width = qreal(INT_MAX);
    width -= 2 * doc->documentMargin();
    return width;
}

int LayoutLineCount(const QString& line, const QFont& font, const QTextOption& option,
                    qreal width) {
    QTextLayout layout(line, font);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    int lines = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine tl = layout.createLine();
        if (!tl.isValid())
            break;
        tl.setLeadingIncluded(true);
        tl.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

} // namespace

ScreenLineMetrics PaneMetrics(const QPlainTextEdit* pane) {
    ScreenLineMetrics m;
    m.font = pane->document()->defaultFont();
    m.option = pane->document()->defaultTextOption();
    m.option.setTabStopDistance(pane->tabStopDistance());
    m.width = AvailableWidth(pane);
    return m;
}

void SubstituteWindowsFaceNames() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // Only fonts that draw U+005C as a backslash: the IPA fonts draw a yen sign.
    QFont::insertSubstitutions(QStringLiteral("ＭＳ ゴシック"),
                               {QStringLiteral("VL Gothic"),
                                QStringLiteral("Noto Sans Mono CJK JP"),
                                QStringLiteral("Monospace")});
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"),
                               {QStringLiteral("VL PGothic"), QStringLiteral("Noto Sans CJK JP"),
                                QStringLiteral("Sans Serif")});
}

qsizetype CountScreenLines(const QPlainTextEdit* pane, const QString& text) {
    return CountScreenLines(PaneMetrics(pane), text);
}

qsizetype CountScreenLines(const ScreenLineMetrics& metrics, QStringView text) {
    if (text.isEmpty())
        return 0;
    const QFont& font = metrics.font;
    const QTextOption& option = metrics.option;
    const qreal width = metrics.width;
    // A font counts as fixed pitch when 'i' and 'M' have the same advance after rounding to 1/64
    // pixel.
    const QFontMetricsF fm(font);
    // Advances in the layout engine's 1/64 units, so that the sum matches.
    const bool fixedPitch =
        qRound(fm.horizontalAdvance(u'i') * 64) == qRound(fm.horizontalAdvance(u'M') * 64);
    const qint64 advance = qRound(fm.horizontalAdvance(u'M') * 64);
    // With an advance of 7.5 px (480 units) and a width of 640 px (40960 units), 85 characters
    // need 40800 and count as one line; 86 need 41280 and go to the layout.
    const qint64 width64 = qint64(std::floor(width * 64));

    qsizetype total = 0;
    const QChar* data = text.constData();
    const qsizetype size = text.size();
    qsizetype start = 0;
    while (start <= size) {
        qsizetype end = start;
        bool plain = fixedPitch;
        while (end < size && data[end] != u'\n' && data[end] != QChar::ParagraphSeparator) {
            const char16_t c = data[end].unicode();
            // Tabs, other control characters and non-ASCII text may not have the advance of 'M',
            // so one of them rules out the arithmetic for the whole line.
            if (c < 0x20 || c > 0x7e)
                plain = false;
            ++end;
        }
        const qsizetype len = end - start;
        // "a\n" stops here after counting 1, while "a\n\n" counts 2, since its empty second line
        // is closed by a line end.
        if (end == size && len == 0)
            break; // the empty last line is not counted
        if (len == 0 || (plain && len * advance <= width64))
            total += 1;
        else
            total += LayoutLineCount(text.mid(start, len).toString(), font, option, width);
        start = end + 1;
    }
    return total;
}

std::future<qsizetype> CountScreenLinesAsync(const ScreenLineMetrics& metrics,
                                             const QString& text) {
    // A large text is counted in two halves, split after a line end.
    qsizetype split = 0;
    if (text.size() >= (qsizetype(1) << 20)) {
        // The search starts in the middle and the split lands just behind the line end found. 0
        // means that no line end follows, so the text is counted whole.
        split = text.indexOf(u'\n', text.size() / 2);
        split = split < 0 ? 0 : split + 1;
    }
    // A line end at the very end of the text would leave the second half empty. Destroying the
    // returned future waits for the count, as it comes from std::async.
    if (split == 0 || split >= text.size())
        return std::async(std::launch::async, [&metrics, &text] {
            return CountScreenLines(metrics, QStringView(text));
        });
    // The two counts can simply be added: the first half ends in a line end, and the empty line
    // behind it is not counted. "a\nb" splits into "a\n" and "b", 1 + 1 = 2.
    return std::async(std::launch::async, [&metrics, &text, split] {
        auto first = std::async(std::launch::async, [&metrics, &text, split] {
            return CountScreenLines(metrics, QStringView(text).left(split));
        });
        const qsizetype second = CountScreenLines(metrics, QStringView(text).mid(split));
        return first.get() + second;
    });
}

qsizetype CountScreenLinesByLayout(QPlainTextEdit* pane) {
    QTextDocument* doc = pane->document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    qsizetype total = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        layout->blockBoundingRect(b); // forces the block's layout
        // Leaves out an empty last block, so the result follows the same rule as CountScreenLines.
        if (!b.next().isValid() && b.text().isEmpty())
            break;
        total += b.layout()->lineCount();
    }
    return total;
}
