// An output pane on screen: painting the rows in view, and the caret,
// selection, keys, mouse and focus.
#include "OutputPane.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

// Behind the matches of the last search.
static const QColor kFoundBackground(255, 226, 110);
// A paint that has spent this long (ms) draws no more characters new to the
// font (shaping and rasterising one takes about a tenth of a millisecond)
// and lays out no more rows once it had to measure characters: it leaves them
// blank and the next timed repaint goes on from there. A screen of
// thousands of kanji takes some tenths of a second the first time, and the
// window answers meanwhile.
static constexpr int kPaintBudgetMs = 10;
// Rows laid out at once in a line that fills the screen (a budget is kept
// between them).
static constexpr int64_t kPaintRowsAtOnce = 4;

// ---- tints -----------------------------------------------------------------

void OutputPane::TintBytes(int64_t start, int64_t end, QRgb colour) {
    // Spans must come in rising order: an empty one, or one that starts before the last tint ends,
    // is dropped. This keeps m_tints sorted and free of overlaps, which the binary search in
    // TintAt needs.
    if (end <= start || (!m_tints.empty() && start < m_tints.back().end))
        return;
    // A span that adjoins the last tint in the same colour lengthens it: 0 to 10 followed by 10 to
    // 15 is stored as one tint from 0 to 15, so the list stays short.
    if (!m_tints.empty() && m_tints.back().end == start && m_tints.back().colour == colour)
        m_tints.back().end = end;
    else
        m_tints.push_back({start, end, colour});
    viewport()->update();
}

QRgb OutputPane::TintAt(int64_t offset) const {
    // Finds the first tint that starts after the offset, so the one before it is the only
    // candidate. With tints 0 to 10 and 20 to 30, offset 15 steps back to the first, lies past its
    // end, and gets the default colour.
    auto it = std::upper_bound(m_tints.begin(), m_tints.end(), offset,
                               [](int64_t o, const Tint& t) { return o < t.start; });
    if (it == m_tints.begin())
        return TextStyle::kDefault;
    --it;
    return offset < it->end ? it->colour : TextStyle::kDefault;
}

// ---- events ----------------------------------------------------------------

void OutputPane::changeEvent(QEvent* event) {
    if (event)
        QAbstractScrollArea::changeEvent(event);
    // A null event passes this test too: it sets up the font, caches and row metrics below, but
    // skips the base class and the new layout.
    if (event && event->type() != QEvent::FontChange)
        return;
    viewport()->setFont(font());
    // Both caches hold results for one font and are made anew with it. They must be replaced
    // before Relayout, or rows would be wrapped by the widths of the old font.
    m_advances = std::make_unique<CharAdvances>(font());
    m_glyphs = std::make_unique<CharGlyphs>(font());
    m_backslashFont = font();
    m_backslashFont.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")});
    const QFontMetrics fm(font());
    // At least 1, because painting, hit testing and VisibleRows divide by it.
    m_rowHeight = std::max(1, fm.lineSpacing());
    m_ascent = fm.ascent();
    if (event)
        Relayout();
}

void OutputPane::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    m_editor->setGeometry(rect());
    // Widths are kept in 64ths of a pixel. A viewport of 800 pixels with a margin of 4 gives (800
    // - 8) * 64 = 50688; a pane narrower than its margins still counts as one pixel wide.
    const int64_t width = std::max<int64_t>(1, viewport()->width() - 2 * Margin()) * 64;
    if (width != m_width) {
        // The line at the top is looked up before m_width changes, while row numbers still belong
        // to the old wrapping. Afterwards the same line is scrolled back to the top, so a resize
        // does not move the reader elsewhere. If it was at its row 5 and now has three rows, row 2
        // is shown.
        const LinePos top = RowToLine(TopRow());
        m_width = width;
        Relayout();
        verticalScrollBar()->setValue(
            int(RowOfLine(top.line) + std::min<int64_t>(top.row, RowsOfLine(top.line) - 1)));
    } else {
        UpdateScrollBar();
    }
}

void OutputPane::scrollContentsBy(int, int) {
    // Following the end waits for the next timed repaint like the text does.
    if (!m_repaint->isActive())
        viewport()->update();
}

// Paints from the top row down in batches of at most kPaintRowsAtOnce. Each row gets its
// backgrounds, then its text, then the caret. If time runs out, the rest stays blank and m_repaint
// brings another paint.
void OutputPane::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QPalette& pal = palette();
    painter.fillRect(viewport()->rect(), pal.base());
    const int64_t selA = SelectionStart();
    const int64_t selB = SelectionEnd();
    const int height = viewport()->height();
    const int64_t margin = Margin();
    QFont bold = font();
    bold.setBold(true);
    QElapsedTimer spent;
    spent.start();
    // Compared after each row: the time limit on rows applies only if this paint has measured
    // characters. Once the widths are known, a slow paint still goes through all rows in view.
    const int64_t measuredBefore = m_advances->Measured();
    bool cut = false; // left something out to let the window answer
    QColor penColour = painter.pen().color();
    std::vector<ByteMatch> found;
    // The row may lie past the end of its line, as RowToLine does not check it for the last line,
    // so it is cut back to the line's last row.
    LinePos pos = RowToLine(TopRow());
    if (pos.line < m_index.Count())
        pos.row = std::min<int64_t>(pos.row, RowsOfLine(pos.line) - 1);
    int y = 0;
    bool rowsCut = false;
    while (y < height && pos.line < m_index.Count() && !rowsCut) {
        // One more than the whole rows that fit, for a row cut by the lower edge. With a height of
        // 100 and rows of 20 that is 6, held to 4; the next batch starts at y 80 and asks for 20 /
        // 20 + 1 = 2.
        const int64_t want = std::min<int64_t>((height - y) / m_rowHeight + 1, kPaintRowsAtOnce);
        const std::vector<Row> rows = LineRows(pos.line, pos.row, want);
        // The last search's matches in these rows (and those of the rows
        // above in the line that reach into them).
        std::erase_if(
            found, [&](const ByteMatch& m) { return rows.empty() || m.end <= rows.front().start; });
        // Only the bytes of the rows at hand are searched again for colouring, so the cost follows
        // the screen and not the size of the output. Matches stay in found between batches because
        // one may run on into the next rows.
        if (m_highlight && !rows.empty()) {
            // Read from the first row on, far enough for a match that begins
            // in the last.
            const int64_t from = rows.front().start;
            // The reading may go past the last row, and even past its line, but not past the shown
            // bytes. The limit given to FindAll keeps matches that begin after the last row out.
            const int64_t to =
                std::min(ShownSize(), rows.back().end + m_highlight->MaxMatchBytes() + 1);
            for (ByteMatch m : m_highlight->FindAll({ShownBase(from, to) + from, size_t(to - from)},
                                                    0, rows.back().end - from)) {
                // FindAll counts from the first byte it was given; cells are compared by offsets
                // in the whole output.
                m.start += from;
                m.end += from;
                found.push_back(m);
            }
        }
        const auto isFound = [&](int64_t offset) {
            return std::any_of(found.begin(), found.end(), [offset](const ByteMatch& m) {
                return offset >= m.start && offset < m.end;
            });
        };
        for (const Row& row : rows) {
            // Selection background, then the text in runs of one style.
            for (const Cell& cell : row.cells) {
                const qreal x = qreal(margin) + qreal(cell.x) / 64;
                // One background per cell, the first that applies: selection, then match, then the
                // cell's own. An inverse cell is filled with its text colour, and the text pass
                // below takes the background colour in exchange.
                if (cell.visible && cell.offset >= selA && cell.offset < selB)
                    painter.fillRect(QRectF(x, y, qreal(cell.advance) / 64, m_rowHeight),
                                     pal.highlight());
                else if (cell.visible && !found.empty() && isFound(cell.offset))
                    painter.fillRect(QRectF(x, y, qreal(cell.advance) / 64, m_rowHeight),
                                     kFoundBackground);
                else if (cell.visible &&
                         (cell.style.bg != TextStyle::kDefault || cell.style.inverse))
                    painter.fillRect(
                        QRectF(x, y, qreal(cell.advance) / 64, m_rowHeight),
                        QColor::fromRgb(
                            cell.style.inverse
                                ? (cell.style.fg ? cell.style.fg : pal.text().color().rgb())
                                : cell.style.bg));
            }
            // The text comes in a second pass, after all the row's backgrounds, so that the fill
            // of one cell cannot cover part of a character that reaches over from its neighbour.
            size_t i = 0;
            while (i < row.cells.size()) {
                const Cell& first = row.cells[i];
                if (!first.visible || first.c == u'\t') {
                    ++i;
                    continue;
                }
                const bool selected = first.offset >= selA && first.offset < selB;
                // Looked up by the byte offset of the run's first cell; the loop below ends the
                // run where the tint changes.
                const QRgb tint = m_tints.empty() ? TextStyle::kDefault : TintAt(first.offset);
                size_t j = i + 1;
                // ASCII runs are drawn as one string; other characters each
                // at the place the wrap rule gave it.
                const auto plain = [](char32_t c) { return c < 0x80 && c != u'\t' && c != u'\\'; };
                QString run; // of ASCII, drawn as text
                if (first.c < 0x80)
                    AppendChar(run, first.c);
                if (plain(first.c)) {
                    // A run goes on only while style, selection and tint stay the same, since it
                    // is drawn with one font and one pen. A backslash has a font of its own and
                    // ends it: ab\cd is drawn as ab, then \, then cd.
                    while (j < row.cells.size() && row.cells[j].visible && plain(row.cells[j].c) &&
                           row.cells[j].style == first.style &&
                           (row.cells[j].offset >= selA && row.cells[j].offset < selB) ==
                               selected &&
                           (m_tints.empty() || TintAt(row.cells[j].offset) == tint)) {
                        AppendChar(run, row.cells[j].c);
                        ++j;
                    }
                }
                // The order of precedence: selection, inverse, the text's own colour, the tint,
                // the palette. A tint therefore shows only on text that brought no colour itself.
                QColor colour = pal.text().color();
                if (selected)
                    colour = pal.highlightedText().color();
                else if (first.style.inverse)
                    colour = first.style.bg ? QColor::fromRgb(first.style.bg) : pal.base().color();
                else if (first.style.fg != TextStyle::kDefault)
                    colour = QColor::fromRgb(first.style.fg);
                else if (tint != TextStyle::kDefault)
                    colour = QColor::fromRgb(tint);
                if (colour != penColour) {
                    m_glyphs->Flush(painter); // what is queued in the colour before
                    painter.setPen(colour);
                    penColour = colour;
                }
                const QPointF baseline(qreal(margin) + qreal(first.x) / 64, y + m_ascent);
                if (first.c >= 0x80) {
                    // A character the cache has is drawn however late it is; a new one only within
                    // the budget. Those left out set cut, which asks for another paint, and that
                    // one starts with a fresh budget.
                    if (m_glyphs->Has(first.c, first.style.bold) ||
                        spent.elapsed() < kPaintBudgetMs)
                        m_glyphs->Draw(baseline, first.c, first.style.bold);
                    else
                        cut = true;
                } else {
                    if (first.c == u'\\') {
                        // Japanese fonts may put a yen sign at this code.
                        QFont face = m_backslashFont;
                        face.setBold(first.style.bold);
                        painter.setFont(face);
                    } else {
                        painter.setFont(first.style.bold ? bold : font());
                    }
                    painter.drawText(baseline, run);
                }
                i = j;
            }
            // Characters queued for this row must be out before the caret is painted, or they
            // would be drawn over it.
            m_glyphs->Flush(painter);
            // The caret: at its cell, or at the row's end when past the last.
            if (hasFocus() && m_caret >= row.start &&
                (m_caret < row.end || (m_caret == row.end && row.end == LineEnd(row.line)))) {
                // The caret stands after the last cell that begins before its offset. An offset
                // where a line wraps is the end of one row and the start of the next; the test
                // above gives it to the next, so the caret is not drawn twice.
                int64_t x = 0;
                for (const Cell& cell : row.cells) {
                    if (cell.offset >= m_caret)
                        break;
                    x = cell.x + cell.advance;
                }
                painter.fillRect(QRectF(qreal(margin) + qreal(x) / 64, y, 1, m_rowHeight),
                                 pal.text());
            }
            y += m_rowHeight;
            if (y >= height)
                break;
            // Tested after a row is drawn, so each paint gets at least one row done however slow
            // the measuring is.
            if (spent.elapsed() >= kPaintBudgetMs && m_advances->Measured() != measuredBefore) {
                rowsCut = cut = true;
                break;
            }
        }
        // A full batch that stops short of the line's end means more rows of the same line. A line
        // of 10 rows goes as 4, 4 and 2, and the short batch leads on to the next line. An empty
        // batch does so too, as want is at least 1, and rows.back() is not touched.
        if (int64_t(rows.size()) == want && rows.back().end < LineEnd(pos.line)) {
            pos.row += want; // the line goes on below
        } else {
            ++pos.line;
            pos.row = 0;
        }
    }
    // A timer that is already running is left alone: starting it again would put the repaint off.
    if (cut && !m_repaint->isActive())
        m_repaint->start(); // the rest at the next timed repaint
    // A focused pane shows it by a rim in the highlight colour, not only by
    // its caret.
    if (hasFocus()) {
        // A pen 2 wide reaches 1 to each side of its path; moving the rectangle in by 1 keeps the
        // whole rim inside the viewport.
        painter.setPen(QPen(pal.highlight().color(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
    }
}

int64_t OutputPane::HitTest(const QPoint& point) const {
    if (m_index.Count() == 0)
        return 0;
    // A point above the pane counts as the first row in view. One below it may reach rows beyond
    // the view, so that a drag scrolls on when MoveCaret brings them in; past the last row it
    // stays there.
    const int64_t target = TopRow() + std::max(0, point.y()) / m_rowHeight;
    const LinePos pos = RowToLine(std::min(target, TotalRows() - 1));
    const std::vector<Row> rows = LineRows(pos.line, pos.row, 1);
    if (rows.empty())
        return LineEnd(std::min(pos.line, m_index.Count() - 1));
    const Row& row = rows.front();
    const int64_t x = (int64_t(point.x()) - Margin()) * 64;
    for (const Cell& cell : row.cells) {
        // The nearer edge of a character wins. In a cell 10 pixels wide at x 0, the middle is 320:
        // a click at pixel 4 (256) goes before the character, one at pixel 6 (384) after it. A
        // click in the left margin takes the first visible cell.
        if (cell.visible && x < cell.x + cell.advance / 2)
            return cell.offset;
    }
    // Past the last character: the end of the row (the end of a wrapped
    // row is where the next one starts).
    return row.end;
}

void OutputPane::MoveCaret(int64_t offset, bool extend) {
    m_caret = std::clamp<int64_t>(offset, 0, ShownSize());
    // Without extend the anchor follows the caret, which clears the selection; with it the anchor
    // stays and the selection spans the two.
    if (!extend)
        m_anchor = m_caret;
    EnsureVisible(m_caret);
    viewport()->update();
    emit caretMoved();
}

// The caret stop before an offset. Bytes that are not visible are stepped over, and from a line's
// start it goes to the end of the line above, so that a CR LF takes one step.
int64_t OutputPane::PrevPosition(int64_t offset) const {
    const int64_t line = m_index.LineOf(offset);
    if (offset <= m_index.Start(line))
        return line > 0 ? LineEnd(line - 1) : 0;
    const int64_t row = RowOfOffset(line, offset);
    // At the start of a wrapped row no cell of that row lies before the offset, so the row above
    // is tried as well.
    for (int64_t r = row; r >= std::max<int64_t>(0, row - 1); --r) {
        const std::vector<Row> rows = LineRows(line, r, 1);
        if (rows.empty())
            continue;
        for (auto it = rows.front().cells.rbegin(); it != rows.front().cells.rend(); ++it) {
            if (it->visible && it->offset < offset)
                return it->offset;
        }
    }
    return m_index.Start(line);
}

int64_t OutputPane::NextPosition(int64_t offset) const {
    const int64_t line = m_index.LineOf(offset);
    const int64_t end = LineEnd(line);
    if (offset >= end)
        return line + 1 < m_index.Count() ? m_index.Start(line + 1) : offset;
    const int64_t row = RowOfOffset(line, offset);
    // The next row is tried too, for an offset on the last visible character of a wrapped row. If
    // nothing visible follows, the line's end is the stop.
    for (int64_t r = row; r <= row + 1; ++r) {
        const std::vector<Row> rows = LineRows(line, r, 1);
        if (rows.empty())
            break;
        for (const Cell& cell : rows.front().cells) {
            if (cell.visible && cell.offset > offset)
                return cell.offset;
        }
    }
    return end;
}

// Moves by rows on screen, not by lines. The column is worked out from the offset on each call and
// not remembered, so after a short row the caret stays at the column it got there.
int64_t OutputPane::VerticalMove(int64_t offset, int64_t by) const {
    const int64_t line = m_index.LineOf(offset);
    const int64_t row = RowOfLine(line) + RowOfOffset(line, offset);
    // The caret's x in its row.
    int64_t x = 0;
    const std::vector<Row> here = LineRows(line, RowOfOffset(line, offset), 1);
    if (!here.empty()) {
        for (const Cell& cell : here.front().cells) {
            if (cell.offset >= offset)
                break;
            x = cell.x + cell.advance;
        }
    }
    const int64_t target = std::clamp<int64_t>(row + by, 0, TotalRows() - 1);
    const LinePos pos = RowToLine(target);
    const std::vector<Row> rows = LineRows(pos.line, pos.row, 1);
    if (rows.empty())
        return by < 0 ? 0 : ShownSize();
    for (const Cell& cell : rows.front().cells) {
        if (cell.visible && x < cell.x + cell.advance / 2)
            return cell.offset;
    }
    // The end of a wrapped row is also the start of the next, where the caret would land one row
    // too low; the last character of the row is taken instead.
    return rows.front().end == LineEnd(pos.line) ? rows.front().end
                                                 : PrevPosition(rows.front().end);
}

bool OutputPane::IsEditingKey(const QKeyEvent* e) const {
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) ||
        e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo))
        return true;
    if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete)
        return true;
    // Ctrl and Alt combinations may carry text as well, but they are commands and must not turn
    // the pane into an editor.
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    return !e->text().isEmpty() && (e->text().at(0).isPrint() || e->key() == Qt::Key_Return ||
                                    e->key() == Qt::Key_Enter || e->key() == Qt::Key_Tab);
}

void OutputPane::keyPressEvent(QKeyEvent* e) {
    if (m_edited) {
        // The editor has the focus: what reaches the pane is what it ignored.
        e->ignore();
        return;
    }
    // The first editing key turns the pane into an editor and is then passed on to it, so the
    // keystroke that started the change is not lost.
    if (IsEditingKey(e)) {
        BeginEditing();
        if (e->matches(QKeySequence::Undo))
            m_editor->undo();
        else
            QApplication::sendEvent(m_editor, e);
        return;
    }
    if (e->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const bool extend = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const int64_t line = m_index.LineOf(m_caret);
    switch (e->key()) {
    case Qt::Key_Left:
        // Without Shift, a selection is closed at its left edge and the caret goes no further;
        // Right does the same at the other edge.
        MoveCaret(!extend && HasSelection() ? SelectionStart() : PrevPosition(m_caret), extend);
        return;
    case Qt::Key_Right:
        MoveCaret(!extend && HasSelection() ? SelectionEnd() : NextPosition(m_caret), extend);
        return;
    case Qt::Key_Up:
        MoveCaret(VerticalMove(m_caret, -1), extend);
        return;
    case Qt::Key_Down:
        MoveCaret(VerticalMove(m_caret, 1), extend);
        return;
    case Qt::Key_PageUp:
        MoveCaret(VerticalMove(m_caret, -VisibleRows()), extend);
        return;
    case Qt::Key_PageDown:
        MoveCaret(VerticalMove(m_caret, VisibleRows()), extend);
        return;
    case Qt::Key_Home:
        if (ctrl) {
            MoveCaret(0, extend);
        } else {
            const std::vector<Row> rows = LineRows(line, RowOfOffset(line, m_caret), 1);
            MoveCaret(rows.empty() ? m_index.Start(line) : rows.front().start, extend);
        }
        return;
    case Qt::Key_End:
        if (ctrl) {
            MoveCaret(ShownSize(), extend);
        } else {
            const std::vector<Row> rows = LineRows(line, RowOfOffset(line, m_caret), 1);
            const int64_t end = rows.empty() ? LineEnd(line) : rows.front().end;
            // In a wrapped row End stops before the last character, since the offset after it is
            // drawn at the start of the next row.
            MoveCaret(end == LineEnd(line) ? end : PrevPosition(end), extend);
        }
        return;
    default:
        QAbstractScrollArea::keyPressEvent(e);
    }
}

void OutputPane::inputMethodEvent(QInputMethodEvent* e) {
    // An event with neither committed nor composing text would change nothing, so it must not
    // start editing. Composing text does, so that the composition goes on in the editor.
    if (m_edited || (e->commitString().isEmpty() && e->preeditString().isEmpty()))
        return;
    BeginEditing();
    QApplication::sendEvent(m_editor, e);
}

void OutputPane::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    MoveCaret(HitTest(e->position().toPoint()), e->modifiers() & Qt::ShiftModifier);
}

void OutputPane::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton))
        return;
    MoveCaret(HitTest(e->position().toPoint()), true);
}

void OutputPane::mouseDoubleClickEvent(QMouseEvent* e) {
    // A word: the run of letters and digits around the click.
    const int64_t at = HitTest(e->position().toPoint());
    const int64_t line = m_index.LineOf(at);
    const std::vector<Row> rows = LineRows(line, RowOfOffset(line, at), 1);
    if (rows.empty())
        return;
    const auto& cells = rows.front().cells;
    const auto word = [](char32_t c) { return c == u'_' || QChar::isLetterOrNumber(c); };
    size_t i = 0;
    while (i < cells.size() && cells[i].offset < at)
        ++i;
    if (i >= cells.size() || !word(cells[i].c))
        return;
    size_t a = i;
    size_t b = i;
    // The word is sought within one screen row: a word broken by the wrap is taken up to the row's
    // edge. A cell that is not visible ends it as well.
    while (a > 0 && cells[a - 1].visible && word(cells[a - 1].c))
        --a;
    while (b + 1 < cells.size() && cells[b + 1].visible && word(cells[b + 1].c))
        ++b;
    // A character may take several bytes, so its length is added: a last letter of 3 bytes at
    // offset 6 makes the selection end at 9.
    SetSelection(cells[a].offset, cells[b].offset + cells[b].length);
}

void OutputPane::contextMenuEvent(QContextMenuEvent* e) {
    emit contextMenuRequested(e->globalPos());
}

void OutputPane::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    // The caret and the rim are drawn only with the focus, so gaining or losing it needs a
    // repaint.
    viewport()->update();
}

void OutputPane::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}
