/*
 * Lays out text on a printer, wrapping at the page width and starting new pages on demand. Open
 * must come first: it starts the painter and sets the page size and font metrics that Write and
 * WriteLn use. The position in m_x and m_y carries over between calls, so successive writes
 * continue the same line. Close ends the job and throws if that fails.
 */
#include "PrintChannel.h"

#include <QFontMetricsF>
#include <QPrinter>
#include <QTextBoundaryFinder>
#include <cmath>

PrintChannel::PrintChannel(QPrinter& printer) : m_printer(printer) {}

// Ends a job that Close did not, as after an exception; a failure to end goes unreported here.
PrintChannel::~PrintChannel() {
    if (m_painter.isActive())
        m_painter.end();
}

QString PrintChannel::PrinterName() const {
    if (!m_printer.outputFileName().isEmpty())
        return m_printer.outputFileName();
    return m_printer.printerName();
}

void PrintChannel::Open() {
    if (!m_painter.begin(&m_printer))
        throw EInOutError(QStringLiteral("プリンタ %1 で印刷を開始できません").arg(PrinterName()));
    m_pageWidth = m_printer.width();
    m_pageHeight = m_printer.height();
    m_x = 0;
    m_y = 0;
    m_pagePending = false;
    SetFont(m_painter.font());
}

void PrintChannel::SetFont(const QFont& font) {
    m_painter.setFont(font);
    // Measured for the printer, so that text widths and m_pageWidth share the same units.
    const QFontMetricsF fm(m_painter.font(), &m_printer);
    m_lineHeight = std::max<qreal>(1, fm.lineSpacing());
    m_ascent = fm.ascent();
    m_tabWidth = std::max<qreal>(1, 8 * fm.averageCharWidth());
}

// A page that is full is replaced by a new one only when more is written.
void PrintChannel::StartLine() {
    if (!m_pagePending)
        return;
    if (!m_printer.newPage())
        throw EInOutError(QStringLiteral("プリンタ %1 で改ページできません").arg(PrinterName()));
    m_pagePending = false;
    m_y = 0;
}

void PrintChannel::NextLine() {
    StartLine();
    m_x = 0;
    m_y += m_lineHeight;
    // With page height 100 and line height 30, lines start at 0, 30 and 60; then 90 + 30 exceeds
    // 100 and the page is full.
    if (m_y + m_lineHeight > m_pageHeight)
        m_pagePending = true;
}

void PrintChannel::WriteLn() {
    NextLine();
}

void PrintChannel::DrawRun(const QString& run, qreal x) {
    if (!run.isEmpty())
        m_painter.drawText(QPointF(x, m_y + m_ascent), run);
}

void PrintChannel::Write(const QString& text) {
    // Returns ahead of StartLine, so an empty write does not bring up a pending page.
    if (text.isEmpty())
        return;
    StartLine();
    const QFontMetricsF fm(m_painter.font(), &m_printer);
    QString run;
    qreal runX = m_x;
    // Characters as the reader sees them: a surrogate pair or a base with
    // its combining marks is never split between two lines.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const QString ch = text.mid(start, end - start);
        start = end;
        if (ch == u'\t') {
            DrawRun(run, runX);
            run.clear();
            // The next tab stop strictly to the right: with a tab width of 80, both 80 and 100
            // move to 160.
            const qreal next = (std::floor(m_x / m_tabWidth) + 1) * m_tabWidth;
            if (next > m_pageWidth) {
                NextLine();
                StartLine();
            } else {
                m_x = next;
            }
            runX = m_x;
            continue;
        }
        const qreal advance = fm.horizontalAdvance(ch);
        // At the left edge a character wider than the page is still printed.
        if (m_x > 0 && m_x + advance > m_pageWidth) {
            // Drawn before NextLine moves m_y, or the run would land on the following line.
            DrawRun(run, runX);
            run.clear();
            NextLine();
            StartLine();
            runX = m_x;
        }
        run += ch;
        m_x += advance;
    }
    DrawRun(run, runX);
}

void PrintChannel::Close() {
    if (!m_painter.isActive())
        return;
    if (!m_painter.end())
        throw EInOutError(QStringLiteral("プリンタ %1 で印刷を終了できません").arg(PrinterName()));
}
