// An output pane's text: rows laid out for painting and printing, the text
// of lines and of the selection, find, and the move to an editable document
// at the first editing action (with saving either form).
#include "OutputPane.h"

#include "SpillFile.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QHash>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>

// ---- layout ----------------------------------------------------------------

std::vector<OutputPane::Row> OutputPane::LineRows(int64_t line, int64_t first,
                                                  int64_t count) const {
    // Returns up to count rows of one line, from its row first on, each with its cells and byte
    // range. The result is empty for a line out of range or a row past the line's end, and callers
    // test for that.
    std::vector<Row> rows;
    if (line < 0 || line >= m_index.Count() || count <= 0)
        return rows;
    const WrapContext ctx = Context();
    const int64_t end = LineEnd(line);
    const int64_t start = m_index.Start(line);
    ScanState st;
    st.pos = start;
    // Taken up at the last note of the count before the first row wanted.
    if (first > 0)
        st = m_rowIndex.ResumeBeforeRow(line, start, first);
    // A noted place past the line's end is of no use here; the scan then starts over at the line's
    // start.
    if (st.pos > end) {
        st = ScanState();
        st.pos = start;
    }
    // The number of the row in which the scan begins. It is opened here if wanted, since the row
    // callback only reports the rows after it.
    int64_t row = st.rows - 1;
    if (row >= first)
        rows.push_back(Row{line, st.pos, end, {}});
    ScanLineInWindows(
        ctx, st, end,
        [&](const Cell& cell) {
            if (row >= first)
                rows.back().cells.push_back(cell);
            return true;
        },
        [&](int64_t offset, const TextStyle&, int64_t r) {
            // With first 2 and count 2, rows 0 and 1 are passed over, rows 2 and 3 are collected,
            // and the start of row 4 ends the scan.
            row = r;
            if (row < first)
                return true;
            // A new row's start is the end of the one before. This must come before the stop
            // below, or the last row wanted would keep the line's end as its own.
            if (!rows.empty())
                rows.back().end = offset;
            if (row >= first + count)
                return false;
            rows.push_back(Row{line, offset, end, {}});
            return true;
        });
    return rows;
}

int64_t OutputPane::RowOfOffset(int64_t line, int64_t offset) const {
    const WrapContext ctx = Context();
    ScanState st = m_rowIndex.ResumeAt(line, m_index.Start(line), offset);
    int64_t row = st.rows - 1;
    ScanLineInWindows(ctx, st, LineEnd(line), NoCell,
                      [&](int64_t start, const TextStyle&, int64_t r) {
                          // An offset at the start of a row belongs to that row. With rows
                          // starting at 0, 80 and 160, both 80 and 100 give row 1, because the
                          // scan stops at 160.
                          if (start > offset)
                              return false;
                          row = r;
                          return true;
                      });
    return row;
}

OutputPane::LinePos OutputPane::RowToLine(int64_t row) const {
    row = std::max<int64_t>(0, row);
    const int64_t counted = m_rowIndex.Rows();
    if (row < counted) {
        const RowIndex::Place place = m_rowIndex.Locate(Context(), ShownSize(), row);
        return {place.line, place.row};
    }
    if (row - counted < Uncounted())
        return {m_rowIndex.Tail().line + 1 + (row - counted), 0};
    // Past both, the last line is returned with a row that may not exist. LineRows gives nothing
    // for such a row, and paintEvent cuts it back.
    const int64_t last = m_index.Count() - 1;
    return {last, row - RowOfLine(last)};
}

int64_t OutputPane::TopRow() const {
    return verticalScrollBar()->value();
}

int OutputPane::VisibleRows() const {
    // At least 1, so that Page Up and Page Down still move in a pane lower than one row.
    return std::max(1, viewport()->height() / m_rowHeight);
}

void OutputPane::UpdateScrollBar() {
    const int64_t total = TotalRows();
    const int visible = VisibleRows();
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    // The bar counts rows, and its maximum puts the last row at the bottom: 100 rows with 30
    // visible give 0 to 70. It takes an int, so the count is capped.
    verticalScrollBar()->setRange(
        0, int(std::min<int64_t>(INT_MAX, std::max<int64_t>(0, total - visible))));
}

OutputPane::DrawnRow OutputPane::Drawn(const Row& row) const {
    DrawnRow drawn;
    for (const Cell& cell : row.cells) {
        if (!cell.visible)
            continue;
        const int at = int(drawn.text.size());
        AppendChar(drawn.text, cell.c);
        // Lengths are in UTF-16 units, as QString counts: a character above U+FFFF adds 2 to its
        // run.
        const int len = int(drawn.text.size()) - at;
        if (!drawn.runs.isEmpty() && drawn.runs.back().style == cell.style)
            drawn.runs.back().length += len;
        else
            drawn.runs.append(StyleRun{at, len, cell.style});
    }
    return drawn;
}

QList<OutputPane::DrawnRow> OutputPane::LayOutRows(int64_t first, int64_t count) const {
    QList<DrawnRow> result;
    LinePos pos = RowToLine(first);
    while (count > 0 && pos.line < m_index.Count()) {
        // A line may give fewer rows than asked for, or none; count drops by what came, and the
        // next line goes on from its first row.
        for (const Row& row : LineRows(pos.line, pos.row, count)) {
            result.append(Drawn(row));
            --count;
        }
        ++pos.line;
        pos.row = 0;
    }
    return result;
}

int64_t OutputPane::CountRowsAsDrawn() const {
    int64_t rows = 0;
    // INT64_MAX / 2 asks for all rows of the line and leaves room for the sum first + count in
    // LineRows. Every line is laid out here, so the cost grows with the whole output.
    for (int64_t line = 0; line < m_index.Count(); ++line)
        rows += int64_t(LineRows(line, 0, INT64_MAX / 2).size());
    // Output that ends in a line break has an empty last line, which is not counted: a, b and a
    // final break make three lines but two rows.
    const bool emptyLast = m_index.Start(m_index.Count() - 1) == ShownSize();
    return rows - (emptyLast ? 1 : 0);
}

QStringList OutputPane::ScreenLines() const {
    QStringList lines;
    if (m_edited) {
        // The editor's own layout: each of its screen lines is an entry.
        QTextDocument* doc = m_editor->document();
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            // An empty last block is left out, as the empty last line is below, so both forms of
            // the pane give the same list for text with a final break.
            if (!block.next().isValid() && block.text().isEmpty())
                break;
            doc->documentLayout()->blockBoundingRect(block); // lays the block out
            const QTextLayout* layout = block.layout();
            if (!layout || layout->lineCount() == 0) {
                lines << block.text();
                continue;
            }
            for (int i = 0; i < layout->lineCount(); ++i)
                lines << block.text().mid(layout->lineAt(i).textStart(),
                                          layout->lineAt(i).textLength());
        }
        return lines;
    }
    for (int64_t line = 0; line < m_index.Count(); ++line) {
        if (line + 1 == m_index.Count() && m_index.Start(line) == ShownSize())
            break;
        for (const Row& row : LineRows(line, 0, INT64_MAX / 2))
            lines << Drawn(row).text;
    }
    return lines;
}

// ---- text ------------------------------------------------------------------

QString OutputPane::LineText(int64_t line, int64_t from, int64_t to, int64_t mark,
                             qsizetype* units) const {
    // Collects the visible characters between from and to, without escape sequences and control
    // characters. If units is given, it receives how many UTF-16 units of the result come before
    // the byte offset mark.
    QString text;
    const int64_t lineStart = m_index.Start(line);
    const int64_t end = std::min(to, LineEnd(line));
    // Taken up at the last note of the count before what is wanted.
    const ScanState st =
        m_rowIndex.ResumeAt(line, lineStart, mark < 0 ? from : std::min(from, mark));
    // The scan begins at or before the range and takes over the state noted there: an escape
    // sequence may have begun earlier, and its remaining bytes would otherwise be taken for text.
    TextStyle style = st.style;
    EscapeFilter escape = st.escape;
    const char* data = ShownBase(st.pos, end);
    if (units)
        *units = 0;
    for (int64_t pos = st.pos; pos < end;) {
        // The mark has to be the first byte of a character, or be at or past the end; otherwise no
        // step meets it and the count stays 0. With a at 0, an escape sequence in bytes 1 to 5 and
        // b at 6, mark 6 gives 1.
        if (units && pos == mark)
            *units = text.size();
        const Decoded d = m_decoder->Next(data + pos, data + end);
        const bool shown =
            escape.Feed(d.c, style) && (d.c == u'\t' || (d.c >= 0x20 && d.c != 0x7F));
        if (shown && pos >= from)
            AppendChar(text, d.c);
        pos += d.length;
    }
    if (units && mark >= end)
        *units = text.size();
    return text;
}

// The reverse of the count in LineText: from a number of UTF-16 units after from to a byte offset.
// It reads from the line's start, so that the escape state is right when from is reached.
int64_t OutputPane::OffsetOfUnit(int64_t line, int64_t from, qsizetype unit) const {
    const int64_t end = LineEnd(line);
    int64_t pos = m_index.Start(line);
    EscapeFilter escape;
    TextStyle style;
    qsizetype units = 0;
    const char* data = ShownBase(pos, end);
    while (pos < end) {
        const Decoded d = m_decoder->Next(data + pos, data + end);
        const bool shown =
            escape.Feed(d.c, style) && (d.c == u'\t' || (d.c >= 0x20 && d.c != 0x7F));
        if (shown && pos >= from) {
            // A unit in the middle of a surrogate pair gives the character after the pair. A
            // number past the text gives the line's end.
            if (units >= unit)
                return pos;
            units += d.c >= 0x10000 ? 2 : 1;
        }
        pos += d.length;
    }
    return end;
}

bool OutputPane::HasSelection() const {
    return m_edited ? m_editor->textCursor().hasSelection() : m_caret != m_anchor;
}

// Sets both ends within the shown bytes but does not scroll; callers that want the selection in
// view call EnsureVisible afterwards.
void OutputPane::SetSelection(int64_t anchor, int64_t caret) {
    const int64_t size = ShownSize();
    m_anchor = std::clamp<int64_t>(anchor, 0, size);
    m_caret = std::clamp<int64_t>(caret, 0, size);
    viewport()->update();
    emit caretMoved();
}

QString OutputPane::SelectedText() const {
    // Qt separates the blocks of a selection with U+2029, which other programs would not take for
    // a line break.
    if (m_edited)
        return m_editor->textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n');
    const int64_t a = SelectionStart();
    const int64_t b = SelectionEnd();
    if (a == b)
        return {};
    QString text;
    const int64_t last = m_index.LineOf(b);
    for (int64_t line = m_index.LineOf(a); line <= last; ++line) {
        if (line != m_index.LineOf(a))
            text.append(u'\n');
        // A selection that ends at the start of a line has its break but none of its text. With
        // lines ab and cd, bytes 0 to 3 give ab and a newline.
        if (line == last && b == m_index.Start(line))
            break;
        text.append(LineText(line, std::max(a, m_index.Start(line)), b));
    }
    return text;
}

QString OutputPane::CaretScreenLine() const {
    if (m_edited) {
        const QTextCursor cursor = m_editor->textCursor();
        const QTextBlock block = m_editor->document()->findBlock(cursor.selectionStart());
        const QTextLayout* layout = block.layout();
        // A block without a layout gives an invalid line, and then the block's whole text is
        // returned.
        const QTextLine line =
            layout ? layout->lineForTextPosition(cursor.selectionStart() - block.position())
                   : QTextLine();
        return line.isValid() ? block.text().mid(line.textStart(), line.textLength())
                              : block.text();
    }
    const int64_t offset = SelectionStart();
    const int64_t line = m_index.LineOf(offset);
    const std::vector<Row> rows = LineRows(line, RowOfOffset(line, offset), 1);
    return rows.empty() ? QString() : Drawn(rows.front()).text;
}

QString OutputPane::CaretOutputLine() const {
    if (m_edited) {
        const QTextCursor cursor = m_editor->textCursor();
        return m_editor->document()->findBlock(cursor.selectionStart()).text();
    }
    const int64_t line = m_index.LineOf(SelectionStart());
    return LineText(line, m_index.Start(line), LineEnd(line));
}

void OutputPane::EnsureVisible(int64_t offset) {
    const int64_t line = m_index.LineOf(offset);
    const int64_t row = RowOfLine(line) + RowOfOffset(line, offset);
    const int64_t top = TopRow();
    const int visible = VisibleRows();
    // Scrolls no further than needed: a row above the view comes to its top, one below to its
    // bottom. With top 10 and 30 rows visible, row 45 sets the top to 16, which shows rows 16 to
    // 45.
    if (row < top)
        verticalScrollBar()->setValue(int(row));
    else if (row >= top + visible)
        verticalScrollBar()->setValue(int(row - visible + 1));
}

// ---- output lines ----------------------------------------------------------

int64_t OutputPane::LineCount() const {
    return m_edited ? m_editor->document()->blockCount() : m_index.Count();
}

QString OutputPane::OutputLine(int64_t line) const {
    if (m_edited)
        return m_editor->document()->findBlockByNumber(int(line)).text();
    if (line < 0 || line >= m_index.Count())
        return {};
    return LineText(line, m_index.Start(line), LineEnd(line));
}

int64_t OutputPane::CaretLine() const {
    if (m_edited)
        return m_editor->document()
            ->findBlock(m_editor->textCursor().selectionStart())
            .blockNumber();
    return m_index.LineOf(SelectionStart());
}

bool OutputPane::CaretAtStart() const {
    if (m_edited)
        return m_editor->textCursor().position() == 0 && !m_editor->textCursor().hasSelection();
    return m_caret == 0 && m_anchor == 0;
}

int64_t OutputPane::LineAt(const QPoint& globalPos) const {
    // The global point is mapped by the viewport in use, as the pane's own is hidden once the
    // editor has taken over.
    if (m_edited)
        return m_editor->cursorForPosition(m_editor->viewport()->mapFromGlobal(globalPos))
            .blockNumber();
    return m_index.LineOf(HitTest(viewport()->mapFromGlobal(globalPos)));
}

void OutputPane::SelectLine(int64_t line) {
    if (m_edited) {
        QTextCursor cursor(m_editor->document()->findBlockByNumber(int(line)));
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        m_editor->setTextCursor(cursor);
        m_editor->ensureCursorVisible();
        return;
    }
    if (line < 0 || line >= m_index.Count())
        return;
    SetSelection(m_index.Start(line), LineEnd(line));
    // The end first, then the start: if the line is taller than the view, the last call wins and
    // its beginning is shown.
    EnsureVisible(LineEnd(line));
    EnsureVisible(m_index.Start(line));
}

void OutputPane::CollapseSelection() {
    if (m_edited) {
        QTextCursor cursor = m_editor->textCursor();
        cursor.setPosition(cursor.selectionStart());
        m_editor->setTextCursor(cursor);
        return;
    }
    SetSelection(SelectionStart(), SelectionStart());
}

void OutputPane::SetTabChangesFocus(bool on) {
    m_tabChangesFocus = on;
    m_editor->setTabChangesFocus(on);
}

// ---- editing ---------------------------------------------------------------

// The line break that ended a block's line when the output came, kept in the
// block's user state; a block without one (-1) ended with LF or is new.
constexpr int kBlockEndsCrLf = 1;
constexpr int kBlockEndsCr = 2;

bool OutputPane::CanUndo() const {
    return m_edited && m_editor->document()->isUndoAvailable();
}

// Copies the shown text into the editor with caret, selection and kinds of line break, then puts
// the editor in the pane's place. Further calls return at once, so every editing action can begin
// with it.
void OutputPane::BeginEditing() {
    if (m_edited)
        return;
    // A text kept in a temporary file is larger than memory should hold; as
    // a document it would take twice its size and more.
    if (Shown().InFile()) {
        emit editRefused();
        return;
    }
    // Must come before the switch: a search ending later would set a selection in bytes that are
    // no longer on screen.
    CancelFind();
    StopCount();
    QString text;
    text.reserve(qsizetype(ShownSize()));
    qsizetype caret = 0;
    qsizetype anchor = 0;
    const int64_t caretLine = m_index.LineOf(m_caret);
    const int64_t anchorLine = m_index.LineOf(m_anchor);
    // Lines that do not end with a lone LF, and how they end.
    std::vector<std::pair<int64_t, int>> breaks;
    for (int64_t line = 0; line < m_index.Count(); ++line) {
        if (line > 0)
            text.append(u'\n');
        // LineEnd is where the break begins. For ab with CR LF at offset 0 it is 2 and the next
        // line starts at 4, so the break is 2 long; a length of 1 is a lone CR. The last line has
        // no break to look at.
        if (line + 1 < m_index.Count() &&
            ShownBase(LineEnd(line), LineEnd(line) + 1)[LineEnd(line)] == '\r')
            breaks.emplace_back(line, m_index.Start(line + 1) - LineEnd(line) == 2 ? kBlockEndsCrLf
                                                                                   : kBlockEndsCr);
        qsizetype c = 0;
        qsizetype a = 0;
        const int64_t from = m_index.Start(line);
        QString part = LineText(line, from, LineEnd(line), line == caretLine ? m_caret : -1, &c);
        // LineText counts for one mark at a time, so the anchor needs a second pass, whose text is
        // thrown away.
        if (line == anchorLine)
            LineText(line, from, LineEnd(line), m_anchor, &a);
        // Taken before the line is appended, when text.size() is still the line's start in the
        // document. In ab, newline, cd with the caret at byte 4, that is 3 + 1 = 4.
        if (line == caretLine)
            caret = text.size() + c;
        if (line == anchorLine)
            anchor = text.size() + a;
        text.append(part);
    }
    m_editor->setPlainText(text);
    // Filling in the collected output is not a change by the user.
    m_editor->document()->setModified(false);
    // The states belong to blocks, which exist only once the text is set.
    for (const auto& [line, kind] : breaks)
        m_editor->document()->findBlockByNumber(int(line)).setUserState(kind);
    QTextCursor cursor = m_editor->textCursor();
    // The anchor is set first and the caret moved from it, so a selection made backwards keeps its
    // direction.
    cursor.setPosition(int(anchor));
    cursor.setPosition(int(caret), QTextCursor::KeepAnchor);
    m_editor->setTextCursor(cursor);
    m_edited = true;
    m_editor->setGeometry(rect());
    m_editor->show();
    m_editor->raise();
    viewport()->hide();
    verticalScrollBar()->hide();
    // Read before the proxy is set, since hasFocus() answers for the editor from then on.
    const bool focused = hasFocus();
    setFocusProxy(m_editor);
    if (focused)
        m_editor->setFocus();
}

// A line whose collected bytes are not just its shown text encoded: invalid
// sequences, NULs, escape sequences and other control characters.
bool OutputPane::HasHiddenBytes(int64_t line) const {
    const int64_t from = m_index.Start(line);
    const char* data = ShownBase(from, LineEnd(line));
    const char* end = data + LineEnd(line);
    for (const char* p = data + from; p < end;) {
        const Decoded d = m_decoder->Next(p, end);
        // 0xFFFD stands for bytes that could not be decoded. A genuine U+FFFD in the output counts
        // as well, which merely makes its line one that is saved from its bytes.
        if (d.c == 0xFFFD || (d.c < 0x20 && d.c != u'\t') || d.c == 0x7F)
            return true;
        p += d.length;
    }
    return false;
}

bool OutputPane::WriteSaveBytes(const kelvane::ContentSink& sink, kelvane::SavedBreaks breaks,
                                QString* error) const {
    if (!m_edited) {
        // A piece never ends in a CR, so that a CR LF is never cut in two.
        ByteWindow bytes = m_bytes.Window();
        const int64_t size = m_bytes.size();
        for (int64_t pos = 0; pos < size;) {
            // Unedited output goes to the sink in pieces, so that its size does not matter for
            // memory.
            int64_t end = std::min(size, pos + ByteWindow::kSpan / 2);
            if (end < size && bytes.Base(end - 1, end + 1)[end - 1] == '\r')
                ++end;
            const char* base = bytes.Base(pos, end);
            if (!base)
                throw std::bad_alloc();
            kelvane::WriteSavedBytes({base + pos, size_t(end - pos)}, breaks, sink);
            pos = end;
        }
        return true;
    }
    // Lines left as they were keep their collected bytes (matched in order
    // by their shown text), so that what the text cannot show survives an
    // edit elsewhere. Only lines with such bytes need it.
    QHash<QString, std::vector<int64_t>> hidden;
    // When m_transcoding is set, no line is kept by its bytes and all of them are encoded from
    // their text.
    if (!m_transcoding) {
        for (int64_t line = 0; line < m_index.Count(); ++line)
            if (HasHiddenBytes(line))
                hidden[LineText(line, m_index.Start(line), LineEnd(line))].push_back(line);
    }
    int64_t lastKept = -1;
    SaveEncoder encoder(m_charset);
    QByteArray lf, crLf, cr, encoded;
    // The breaks are encoded once and before any output, so a charset that cannot hold them fails
    // with nothing yet written.
    if (!encoder.Encode(QStringLiteral("\n"), 1, lf, error) ||
        !encoder.Encode(QStringLiteral("\r\n"), 1, crLf, error) ||
        !encoder.Encode(QStringLiteral("\r"), 1, cr, error))
        return false;
    int64_t number = 1;
    for (QTextBlock block = m_editor->document()->begin(); block.isValid();
         block = block.next(), ++number) {
        const QString text = block.text();
        int64_t kept = -1;
        if (const auto it = hidden.constFind(text); it != hidden.constEnd()) {
            const auto next = std::upper_bound(it->begin(), it->end(), lastKept);
            if (next != it->end())
                kept = lastKept = *next;
        }
        if (kept >= 0) {
            const int64_t from = m_index.Start(kept);
            const int64_t to = LineEnd(kept);
            sink({ShownBase(from, to) + from, size_t(to - from)});
        } else {
            // A character that cannot be encoded ends the save here, after earlier blocks have
            // reached the sink; on false, the caller must not take what was written for a whole
            // text.
            if (!encoder.Encode(text, number, encoded, error))
                return false;
            sink({encoded.constData(), size_t(encoded.size())});
        }
        // No break follows the last block. Text that ended in a break has an empty block there, so
        // its final break was written after the block before.
        if (!block.next().isValid())
            break;
        // CrLf overrides what each block remembers; otherwise lines keep the break they came with,
        // and mixed output stays mixed.
        const int state = breaks == kelvane::SavedBreaks::CrLf ? kBlockEndsCrLf : block.userState();
        const QByteArray& lineBreak = state == kBlockEndsCrLf ? crLf
                                      : state == kBlockEndsCr ? cr
                                                              : lf;
        sink({lineBreak.constData(), size_t(lineBreak.size())});
    }
    return true;
}

void OutputPane::copy() {
    if (m_edited) {
        m_editor->copy();
        return;
    }
    if (!HasSelection())
        return;
    // The clipboard takes the text whole, in UTF-16, and the system copies
    // it again: a selection larger than memory should hold is refused
    // rather than ending the program when memory runs out.
    if (SelectionEnd() - SelectionStart() > kelvane::SpillThreshold()) {
        emit copyRefused();
        return;
    }
    try {
        QGuiApplication::clipboard()->setText(SelectedText());
    } catch (const std::bad_alloc&) {
        // Memory can run out below the limit too; the user then gets the same answer as for a
        // selection that is too large.
        emit copyRefused();
    }
}

void OutputPane::selectAll() {
    if (m_edited) {
        m_editor->selectAll();
        return;
    }
    // The caret goes to the end, but the view stays where it is, as SetSelection does not scroll.
    SetSelection(0, ShownSize());
}

void OutputPane::undo() {
    BeginEditing();
    m_editor->undo();
}

void OutputPane::cut() {
    // The selection is carried over into the editor, and that is what it then cuts.
    BeginEditing();
    m_editor->cut();
}

void OutputPane::paste() {
    // A clipboard without text, such as one holding only a picture, must not turn the pane into an
    // editor for nothing.
    if (!QGuiApplication::clipboard()->mimeData() || QGuiApplication::clipboard()->text().isEmpty())
        return;
    BeginEditing();
    m_editor->paste();
}
