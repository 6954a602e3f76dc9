/*
 * Serves a pane's text to assistive technology through Qt's text interface, translating between
 * three coordinates: byte positions in the pane, UTF-16 units of the whole shown text, and int
 * offsets in the stretch served. A query first goes to the editor's own interface if the pane is
 * edited; otherwise it takes a Stretch from Served, turns offsets into units, and reaches bytes or
 * text through the line index and the counted marks. The counts, the scan of the last line and the
 * stretch's base are mutable caches filled from const methods. Sync must run before the caches are
 * read, because it drops them when the pane's generation changes.
 */
#include "PaneAccessible.h"

#include "OutputPane.h"
#include "PaneAnnouncer.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <climits>

namespace {

// Qt's offsets are ints: the most units served at once.
int64_t reachForTest = 0;
// The limit is INT_MAX unless a test has set a positive one; zero or a negative value brings
// INT_MAX back.
int64_t Reach() {
    return reachForTest > 0 ? reachForTest : INT_MAX;
}

// Qt asks installed factories by class name, and a null result lets it go on to others. The widget
// check comes before the static_cast, which itself verifies nothing.
QAccessibleInterface* PaneFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("OutputPane") && object && object->isWidgetType())
        return new PaneAccessible(static_cast<OutputPane*>(object));
    return nullptr;
}

} // namespace

// Call once per pane: the factory is installed only on the first call, but every call creates
// another PaneAnnouncer.
void MakePaneAccessible(OutputPane* pane, const QString& name, const QString& description) {
    static const bool installed = [] {
        QAccessible::installFactory(PaneFactory);
        return true;
    }();
    Q_UNUSED(installed);
    pane->setAccessibleName(name);
    pane->setAccessibleDescription(description);
    // The editor answers for itself as a separate widget, so it carries the same name and
    // description as the pane.
    pane->Editor()->setAccessibleName(name);
    pane->Editor()->setAccessibleDescription(description);
    new PaneAnnouncer(pane);
}

PaneAccessible::PaneAccessible(OutputPane* pane)
    : QAccessibleWidget(pane, QAccessible::EditableText) {}

OutputPane* PaneAccessible::Pane() const {
    return static_cast<OutputPane*>(widget());
}

void* PaneAccessible::interface_cast(QAccessible::InterfaceType type) {
    // Qt finds the text interface through this cast. The static_cast has to come before the
    // conversion to void*, since the second base class lies at a different address than the object
    // itself.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::Role PaneAccessible::role() const {
    return QAccessible::EditableText;
}

// Starts from the widget's general state, then sets readOnly and editable as opposites, so that a
// client sees the change as soon as the pane is edited.
QAccessible::State PaneAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    const bool edited = Pane()->IsEdited();
    s.readOnly = !edited;
    s.editable = edited;
    s.multiLine = true;
    s.selectableText = true;
    s.focusable = true;
    return s;
}

// Null also when the editor has no accessible interface; callers then go on to serve the pane's
// own text. The answer can change between calls, so each query asks again instead of keeping the
// pointer.
QAccessibleTextInterface* PaneAccessible::Edited() const {
    if (!Pane()->IsEdited())
        return nullptr;
    QAccessibleInterface* editor = QAccessible::queryAccessibleInterface(Pane()->Editor());
    return editor ? editor->textInterface() : nullptr;
}

// The moves are added from bit 40 up, so that a small change in the pane's generation and a move
// of the stretch don't cancel out. Nothing is recomputed here: a move shows only after some query
// has gone through Served.
uint64_t PaneAccessible::Generation() const {
    return Pane()->m_generation + (m_moves << 40);
}

// The limit is shared by all panes of the process, so a test that sets it should put back 0.
void PaneAccessible::SetReachForTest(int64_t units) {
    reachForTest = units;
}

// ---- counting --------------------------------------------------------------

void PaneAccessible::Sync() const {
    if (m_generation == Pane()->m_generation)
        return;
    m_generation = Pane()->m_generation;
    m_marks.assign(1, 0);
    m_tailLine = -1;
    m_base = 0;
}

PaneAccessible::Stretch PaneAccessible::Served() const {
    // Count goes first because it syncs, which may set m_base back to 0 before it is read below.
    const int64_t total = Count();
    const int64_t reach = Reach();
    if (total <= reach) {
        m_base = 0;
        return {0, total};
    }
    // The caret a quarter of the reach or more inside, unless the stretch
    // already begins or ends with the text.
    const int64_t caret = ByteToUnit(Pane()->CaretPosition());
    // With a reach of 1000 the margin is 250: a stretch based at 4000 stays while the caret is
    // within 4250 to 4750. The slack keeps offsets stable for a client while the caret makes small
    // moves.
    const int64_t margin = reach / 4;
    const bool holds = caret >= m_base && caret <= m_base + reach &&
                       (m_base == 0 || caret - m_base >= margin) &&
                       (m_base + reach >= total || m_base + reach - caret >= margin);
    if (!holds) {
        int64_t base = std::clamp<int64_t>(caret - reach / 2, 0, total - reach);
        // From the start of that line, unless the line is very long.
        const int64_t lineStart = LineOfUnit(base).second;
        // The test keeps the margin after the caret, so the next call won't move the stretch
        // again. With reach 1000 and caret 5000 of 10000, base is 4500; a line start at 4400 is
        // taken (600 <= 750), one at 4000 is not (1000 > 750).
        if (caret - lineStart <= reach - margin)
            base = lineStart;
        if (base != m_base) {
            m_base = base;
            ++m_moves;
        }
    }
    return {m_base, std::min(reach, total - m_base)};
}

// Counts the units shown for bytes [scan.pos, stop) of a line that ends at
// end: the characters that the pane draws (as OutputPane::LineText takes them).
void PaneAccessible::Advance(Scan& scan, int64_t end, int64_t stop) const {
    const OutputPane* pane = Pane();
    const char* data = pane->ShownBase(scan.pos, end);
    const CharDecoder& decoder = *pane->m_decoder;
    while (scan.pos < stop) {
        // Decoding may read up to end, not stop, so that a character across stop is seen whole;
        // scan.pos can therefore finish a little past stop.
        const Decoded d = decoder.Next(data + scan.pos, data + end);
        // Feed stands first so that it sees control characters as well, which it needs to follow a
        // sequence. Characters from 0x10000 up take a surrogate pair, hence two units.
        if (scan.escape.Feed(d.c, scan.style) && (d.c == u'\t' || (d.c >= 0x20 && d.c != 0x7F)))
            scan.units += d.c >= 0x10000 ? 2 : 1;
        scan.pos += d.length;
    }
}

int64_t PaneAccessible::LineUnits(int64_t line) const {
    const OutputPane* pane = Pane();
    const int64_t last = pane->m_index.Count() - 1;
    const int64_t end = pane->LineEnd(line);
    if (line < last) {
        Scan scan;
        scan.pos = pane->m_index.Start(line);
        Advance(scan, end, end);
        return scan.units;
    }
    // The last line may still grow: what is counted is kept, short of the
    // final bytes, which may be the start of a character still arriving.
    if (m_tailLine != line) {
        m_tailLine = line;
        m_tail = Scan();
        m_tail.pos = pane->m_index.Start(line);
    }
    Advance(m_tail, end, std::max(m_tail.pos, end - 4));
    Scan rest = m_tail;
    Advance(rest, end, end);
    return rest.units;
}

int64_t PaneAccessible::UnitsBefore(int64_t line) const {
    Sync();
    const size_t k = size_t(line / kStride);
    while (m_marks.size() <= k) {
        const int64_t first = int64_t(m_marks.size() - 1) * kStride;
        int64_t units = m_marks.back();
        for (int64_t l = first; l < first + kStride; ++l)
            units += LineUnits(l) + 1;
        m_marks.push_back(units);
    }
    int64_t units = m_marks[k];
    for (int64_t l = int64_t(k) * kStride; l < line; ++l)
        units += LineUnits(l) + 1;
    return units;
}

int64_t PaneAccessible::Count() const {
    const int64_t last = Pane()->m_index.Count() - 1;
    return UnitsBefore(last) + LineUnits(last);
}

std::pair<int64_t, int64_t> PaneAccessible::LineOfUnit(int64_t u) const {
    const OutputPane* pane = Pane();
    const int64_t last = pane->m_index.Count() - 1;
    Sync();
    // Marks as far as u (only complete strides of lines are marked).
    while (m_marks.back() <= u && int64_t(m_marks.size()) * kStride <= last)
        UnitsBefore(int64_t(m_marks.size()) * kStride);
    // The last mark that is not above u; the walk from there covers at most one stride, unless it
    // is the last mark.
    const auto it = std::upper_bound(m_marks.begin(), m_marks.end(), u);
    const int64_t k = std::max<int64_t>(0, int64_t(it - m_marks.begin()) - 1);
    int64_t before = m_marks[size_t(k)];
    for (int64_t line = k * kStride; line < last; ++line) {
        const int64_t len = LineUnits(line);
        if (u <= before + len)
            return {line, before};
        before += len + 1;
    }
    return {last, before};
}

// Scans from the line's start, as escape state can't be picked up in the middle. A byte in the
// line break is cut back to the line's end and so gives the unit of its "\n".
int64_t PaneAccessible::ByteToUnit(int64_t byte) const {
    const OutputPane* pane = Pane();
    const int64_t line = pane->m_index.LineOf(byte);
    Scan scan;
    scan.pos = pane->m_index.Start(line);
    const int64_t end = pane->LineEnd(line);
    Advance(scan, end, std::min(byte, end));
    return UnitsBefore(line) + scan.units;
}

int64_t PaneAccessible::UnitToByte(int64_t unit) const {
    const auto [line, before] = LineOfUnit(unit);
    const OutputPane* pane = Pane();
    return pane->OffsetOfUnit(line, pane->m_index.Start(line), qsizetype(unit - before));
}

// Takes units of the whole text, not stretch offsets. For "ab\ncd", Text(1, 4) takes "b\n" from
// the first line, moves before to 3 and takes "c" from the second.
QString PaneAccessible::Text(int64_t start, int64_t end) const {
    QString text;
    if (end <= start)
        return text;
    const OutputPane* pane = Pane();
    const int64_t last = pane->m_index.Count() - 1;
    auto [line, before] = LineOfUnit(start);
    for (; line <= last && before < end; ++line) {
        QString piece = pane->LineText(line, pane->m_index.Start(line), pane->LineEnd(line));
        if (line < last)
            piece.append(u'\n');
        const int64_t from = std::max<int64_t>(0, start - before);
        const int64_t to = std::min<int64_t>(piece.size(), end - before);
        if (to > from)
            text.append(QStringView(piece).mid(qsizetype(from), qsizetype(to - from)));
        before += piece.size();
    }
    return text;
}

// ---- text ------------------------------------------------------------------

int PaneAccessible::characterCount() const {
    if (QAccessibleTextInterface* t = Edited())
        return t->characterCount();
    // The cast fits because Served limits the length to Reach.
    return int(Served().length);
}

QString PaneAccessible::text(int startOffset, int endOffset) const {
    if (QAccessibleTextInterface* t = Edited())
        return t->text(startOffset, endOffset);
    // Unit clamps both offsets into the stretch, and Text gives an empty string if the end doesn't
    // lie after the start.
    const Stretch st = Served();
    return Text(st.Unit(startOffset), st.Unit(endOffset));
}

// The piece of text of the given kind that holds offset (0 <= offset < count).
PaneAccessible::Segment PaneAccessible::SegmentAt(int64_t offset,
                                                  QAccessible::TextBoundaryType type) const {
    const OutputPane* pane = Pane();
    const int64_t last = pane->m_index.Count() - 1;
    const auto [line, before] = LineOfUnit(offset);
    const int64_t len = LineUnits(line);
    const int64_t lineEnd = before + len + (line < last ? 1 : 0); // with its "\n"
    switch (type) {
    case QAccessible::NoBoundary:
        return {0, Count()};
    case QAccessible::ParagraphBoundary:
        return {before, lineEnd};
    case QAccessible::LineBoundary: {
        // A screen line: the row that holds the offset, with the line break
        // when it is the line's last row.
        const int64_t byte = UnitToByte(offset);
        const int64_t row = pane->RowOfOffset(line, byte);
        const auto rows = pane->LineRows(line, row, 1);
        if (rows.empty())
            return {before, lineEnd};
        const int64_t a = ByteToUnit(rows.front().start);
        const int64_t b =
            rows.front().end >= pane->LineEnd(line) ? lineEnd : ByteToUnit(rows.front().end);
        // The end is kept past offset, so the segment is never empty and a step to the next one
        // makes progress.
        return {a, std::max(b, offset + 1)};
    }
    case QAccessible::CharBoundary:
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary:
        break;
    }
    if (offset >= before + len) // the line break
        return {offset, offset + 1};
    const QString lineText = pane->LineText(line, pane->m_index.Start(line), pane->LineEnd(line));
    const QTextBoundaryFinder::BoundaryType kind =
        type == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
        : type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                            : QTextBoundaryFinder::Sentence;
    // In "ab cd", offset 1 isn't a word boundary, so the finder steps back to 0 and the word ends
    // at 2; offset 2 is a boundary and gives the space alone. The position is set again before the
    // search forward, since the step back has moved it.
    QTextBoundaryFinder finder(kind, lineText);
    finder.setPosition(qsizetype(offset - before));
    qsizetype a = finder.position();
    if (!finder.isAtBoundary())
        a = finder.toPreviousBoundary();
    finder.setPosition(qsizetype(offset - before));
    qsizetype b = finder.toNextBoundary();
    if (a < 0)
        a = 0;
    if (b < 0)
        b = lineText.size();
    return {before + a, before + b};
}

// The segment's part in the stretch.
QString PaneAccessible::Piece(const Stretch& st, Segment s, int* startOffset,
                              int* endOffset) const {
    // A segment can reach beyond the stretch, as a long paragraph or the whole text does. It is
    // cut before conversion so that the offsets reported match the text returned.
    s.start = std::max(s.start, st.base);
    s.end = std::min(s.end, st.base + st.length);
    *startOffset = st.Offset(s.start);
    *endOffset = st.Offset(s.end);
    return Text(s.start, s.end);
}

QString PaneAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType type,
                                     int* startOffset, int* endOffset) const {
    if (QAccessibleTextInterface* t = Edited())
        return t->textAtOffset(offset, type, startOffset, endOffset);
    const Stretch st = Served();
    const int64_t end = st.base + st.length;
    int64_t at = st.Unit(offset);
    if (at == end) {
        // Past the last character: the line it ends, unless that is empty.
        if (type == QAccessible::CharBoundary || st.length == 0 || Text(end - 1, end) == u"\n") {
            *startOffset = *endOffset = int(st.length);
            return {};
        }
        at = end - 1;
    }
    return Piece(st, SegmentAt(at, type), startOffset, endOffset);
}

QString PaneAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType type,
                                         int* startOffset, int* endOffset) const {
    if (QAccessibleTextInterface* t = Edited())
        return t->textBeforeOffset(offset, type, startOffset, endOffset);
    const Stretch st = Served();
    const int64_t end = st.base + st.length;
    const int64_t at = st.Unit(offset);
    // The unit just before the current segment's start lies in the preceding segment. For words in
    // "ab cd", offset 4 has its segment start at 3, so unit 2 is looked up and the space is
    // returned.
    const int64_t here = at < end ? SegmentAt(at, type).start : end;
    if (here <= st.base) {
        *startOffset = *endOffset = 0;
        return {};
    }
    return Piece(st, SegmentAt(here - 1, type), startOffset, endOffset);
}

QString PaneAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType type,
                                        int* startOffset, int* endOffset) const {
    if (QAccessibleTextInterface* t = Edited())
        return t->textAfterOffset(offset, type, startOffset, endOffset);
    const Stretch st = Served();
    const int64_t end = st.base + st.length;
    const int64_t at = st.Unit(offset);
    // Segments adjoin, so the end of the current one is the first unit of the next. At the
    // stretch's end the result is empty, even if the whole text goes on.
    const int64_t next = at < end ? SegmentAt(at, type).end : end;
    if (next >= end) {
        *startOffset = *endOffset = int(st.length);
        return {};
    }
    return Piece(st, SegmentAt(next, type), startOffset, endOffset);
}

// Reports a single run over everything served, with no attributes.
QString PaneAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    if (QAccessibleTextInterface* t = Edited())
        return t->attributes(offset, startOffset, endOffset);
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

// ---- caret and selection ---------------------------------------------------

int PaneAccessible::cursorPosition() const {
    if (QAccessibleTextInterface* t = Edited())
        return t->cursorPosition();
    // Served moves the stretch if needed so that it holds the caret, which keeps Offset from
    // clamping the result.
    const Stretch st = Served();
    return st.Offset(ByteToUnit(Pane()->CaretPosition()));
}

void PaneAccessible::setCursorPosition(int position) {
    if (QAccessibleTextInterface* t = Edited())
        return t->setCursorPosition(position);
    Pane()->MoveCaret(UnitToByte(Served().Unit(position)), false);
}

int PaneAccessible::selectionCount() const {
    if (QAccessibleTextInterface* t = Edited())
        return t->selectionCount();
    return Pane()->HasSelection() ? 1 : 0;
}

void PaneAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    if (QAccessibleTextInterface* t = Edited())
        return t->selection(selectionIndex, startOffset, endOffset);
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !Pane()->HasSelection())
        return;
    // A selection may lie partly or wholly outside the stretch; such ends are clamped to its
    // edges.
    const Stretch st = Served();
    *startOffset = st.Offset(ByteToUnit(Pane()->SelectionStart()));
    *endOffset = st.Offset(ByteToUnit(Pane()->SelectionEnd()));
}

void PaneAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (QAccessibleTextInterface* t = Edited())
        return t->setSelection(selectionIndex, startOffset, endOffset);
    if (selectionIndex != 0)
        return;
    // Both ends are converted through the same stretch before the pane is changed, since a later
    // call to Served could give another base.
    const Stretch st = Served();
    const int64_t a = UnitToByte(st.Unit(startOffset));
    const int64_t b = UnitToByte(st.Unit(endOffset));
    Pane()->SetSelection(a, b);
    Pane()->EnsureVisible(b);
}

void PaneAccessible::addSelection(int startOffset, int endOffset) {
    if (QAccessibleTextInterface* t = Edited())
        return t->addSelection(startOffset, endOffset);
    setSelection(0, startOffset, endOffset); // the pane has one selection
}

void PaneAccessible::removeSelection(int selectionIndex) {
    if (QAccessibleTextInterface* t = Edited())
        return t->removeSelection(selectionIndex);
    if (selectionIndex == 0)
        Pane()->CollapseSelection();
}

// ---- geometry --------------------------------------------------------------

QRect PaneAccessible::characterRect(int offset) const {
    if (QAccessibleTextInterface* t = Edited())
        return t->characterRect(offset);
    const OutputPane* pane = Pane();
    const int64_t byte = UnitToByte(Served().Unit(offset));
    const int64_t line = pane->m_index.LineOf(byte);
    const int64_t row = pane->RowOfOffset(line, byte);
    // Rows are counted from the top one in view, so y is negative for text scrolled off above.
    const int64_t y = (pane->RowOfLine(line) + row - pane->TopRow()) * pane->RowHeight();
    int64_t x = 0;
    // Horizontal measures are in 1/64 pixel, as in the cells: 640 is 10 pixels. This width stands
    // when no cell is found, as at the end of a line, where x is left after the last cell.
    int64_t width = pane->fontMetrics().averageCharWidth() * 64;
    const auto rows = pane->LineRows(line, row, 1);
    if (!rows.empty()) {
        for (const Cell& cell : rows.front().cells) {
            // Takes the first cell at or after the byte, because the byte need not be the start of
            // a cell.
            if (cell.offset >= byte) {
                x = cell.x;
                width = cell.advance;
                break;
            }
            x = cell.x + cell.advance;
        }
    }
    const QRect local(int(pane->Margin() + x / 64), int(y), std::max(1, int(width / 64)),
                      pane->RowHeight());
    return QRect(pane->viewport()->mapToGlobal(local.topLeft()), local.size());
}

int PaneAccessible::offsetAtPoint(const QPoint& point) const {
    if (QAccessibleTextInterface* t = Edited())
        return t->offsetAtPoint(point);
    const OutputPane* pane = Pane();
    // The point is in screen coordinates, as is the rectangle from characterRect; a point outside
    // the viewport gives -1.
    const QPoint local = pane->viewport()->mapFromGlobal(point);
    if (!pane->viewport()->rect().contains(local))
        return -1;
    return Served().Offset(ByteToUnit(pane->HitTest(local)));
}

void PaneAccessible::scrollToSubstring(int startIndex, int endIndex) {
    if (QAccessibleTextInterface* t = Edited())
        return t->scrollToSubstring(startIndex, endIndex);
    const Stretch st = Served();
    // The start is requested last, so its call has the final say on the scroll position.
    Pane()->EnsureVisible(UnitToByte(st.Unit(endIndex)));
    Pane()->EnsureVisible(UnitToByte(st.Unit(startIndex)));
}
