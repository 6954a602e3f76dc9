/*
 * Shows a growing byte stream as wrapped text and turns into a plain text editor at the first
 * edit. AppendBytes stores the raw bytes, settles the charset and extends the line index, after
 * which rows are counted here or by a CountJob on worker threads. Row counts and their running
 * sums drive scrolling, while painting and hit testing lay out the few rows they need, helped by
 * checkpoints inside long lines. Offsets refer to View(), so they lose their meaning when that
 * switches between raw and converted text. A running job reads the same buffers, so it must be
 * stopped before they are cleared or replaced.
 */
#include "OutputPane.h"

#include "TextSearch.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHash>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <thread>

namespace {

// Below this size a relayout runs at once; above it on worker threads.
constexpr int64_t kSyncRelayoutBytes = 2 << 20;
// An append that leaves more than this unscanned is counted on a worker.
constexpr int64_t kSyncScanBytes = 4 << 20;
// Output that streams in is drawn this often (ms), not at every chunk.
constexpr int kRepaintMs = 30;
// The automatic guess looks at no more than this.
constexpr int64_t kGuessBytes = 1 << 20;

// Passed as the cell callback by scans that want row starts and the final state but no cells.
constexpr NoCells NoCell;

// A code point from 0x10000 up takes two UTF-16 units, so U+1F600 becomes D83D DE00. Positions in
// the resulting string therefore count units, not characters, which LineText and OffsetOfUnit have
// to respect.
void AppendChar(QString& s, char32_t c) {
    if (c < 0x10000) {
        s.append(QChar(char16_t(c)));
    } else {
        s.append(QChar::highSurrogate(c));
        s.append(QChar::lowSurrogate(c));
    }
}

// These charsets cannot be scanned byte by byte for line breaks: UTF-16 spends two bytes on a line
// feed and ISO-2022-JP depends on earlier shift sequences. RebuildView shows them through a UTF-8
// copy instead.
bool IsStreamCharset(Charset c) {
    return c == Charset::Utf16Le || c == Charset::Utf16Be || c == Charset::Iso2022Jp;
}

} // namespace

// Counting rows of lines [firstLine, starts.size()) on worker threads. The
// bytes it reads were there when it started and never change.
struct OutputPane::CountJob {
    // One run of consecutive lines counted by one thread. The threads write to separate parts, so
    // the results need no lock.
    struct Part {
        int64_t firstLine = 0;
        // Entry i belongs to line firstLine + i.
        std::vector<uint32_t> rows;
        std::unordered_map<int64_t, std::vector<Checkpoint>> checkpoints;
        // On entry the place to resume in the first line; afterwards the state at the end of the
        // last line counted, which FinishCount takes over as m_tail.
        ScanState state;
    };
    // Borrowed from the pane's buffer. Clear and RebuildView stop the job before they drop what
    // this points to.
    const char* data = nullptr;
    int64_t size = 0;
    std::vector<int64_t> starts; // every line start up to the snapshot
    int64_t firstLine = 0;
    ScanState start;
    QFont font;
    Charset charset = Charset::Utf8;
    int64_t width = 0;
    // Looked at before each line and again at each checkpoint row, so that even a single enormous
    // line is given up soon.
    std::atomic<bool> cancel{false};
    std::vector<Part> parts;
    std::future<void> done;

    // Gives the end of the line without its break, one byte for LF and two for CRLF. With
    // "hello\r\n" at 0 the next start is 7 and the result is 5. The comparison with the line's own
    // start keeps an empty line from reaching back into the line before it.
    int64_t End(int64_t line) const {
        if (line + 1 >= int64_t(starts.size()))
            return size;
        const int64_t next = starts[size_t(line + 1)];
        if (next - 2 >= starts[size_t(line)] && data[next - 1] == '\n' && data[next - 2] == '\r')
            return next - 2;
        return next - 1;
    }

    // Counts the lines from part.firstLine up to but excluding lastLine. Decoder and character
    // widths are created here, so two threads running this share neither.
    void Count(Part& part, int64_t lastLine) {
        CharAdvances advances(font);
        const CharDecoder decoder(charset);
        const WrapContext ctx{data, &decoder, &advances, width};
        const int64_t total = int64_t(starts.size());
        for (int64_t line = part.firstLine; line < lastLine; ++line) {
            if (cancel.load(std::memory_order_relaxed))
                return;
            // Only the first line may resume in its middle; the others begin with a fresh state,
            // so no style or row count carries over from the line before.
            if (line != part.firstLine) {
                part.state = ScanState();
                part.state.pos = starts[size_t(line)];
            }
            part.state.pos = std::max(part.state.pos, starts[size_t(line)]);
            // The last line of the snapshot may still grow, so it is scanned as unfinished and its
            // state can be continued later.
            const bool complete = line + 1 < total;
            // Looked up at the first checkpoint only, so that lines with few rows leave no entry
            // in the map. The pointer stays good because an unordered_map does not move its values
            // when it grows.
            std::vector<Checkpoint>* marks = nullptr;
            ScanLine(ctx, part.state, End(line), complete, NoCell,
                     [&](int64_t offset, const TextStyle& style, int64_t row) {
                         if (row % kCheckpointRows == 0) {
                             if (!marks)
                                 marks = &part.checkpoints[line];
                             marks->push_back({offset, style});
                             if (cancel.load(std::memory_order_relaxed))
                                 return false;
                         }
                         return true;
                     });
            // Rows are kept in 32 bits to save memory on long outputs; a larger count is capped,
            // not wrapped round.
            part.rows.push_back(uint32_t(std::min<int64_t>(part.state.rows, UINT32_MAX)));
        }
    }
};

OutputPane::OutputPane(QWidget* parent) : QAbstractScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    m_decoder = std::make_unique<CharDecoder>(Charset::Utf8);
    m_editor = new QPlainTextEdit(this);
    m_editor->hide();
    // The editor's own menu is suppressed and its request passed on as the pane's signal, so both
    // modes lead to the same menu.
    m_editor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_editor, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { emit contextMenuRequested(m_editor->mapToGlobal(pos)); });
    // Even an empty pane has one line of one row. The two vectors are never empty afterwards,
    // which lets TotalRows and SetRows use back() without a check.
    m_rows.push_back(1);
    m_rowStart.push_back(0);
    m_repaint = new QTimer(this);
    m_repaint->setSingleShot(true);
    m_repaint->setInterval(kRepaintMs);
    connect(m_repaint, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    // A null event sets up the widths, row height and backslash font without a relayout. It must
    // come before anything that divides by m_rowHeight or measures text.
    changeEvent(nullptr);
}

OutputPane::~OutputPane() {
    // The worker reads this object's buffers, so it has to end before they are destroyed.
    StopCount();
}

// ---- bytes -----------------------------------------------------------------

std::string_view OutputPane::View() const {
    // The caret, the anchor, the line starts and the checkpoints are all offsets into this view,
    // which is the UTF-8 copy while a stream charset is shown and the collected bytes otherwise.
    return m_transcoding ? m_converted.view() : m_bytes.view();
}

// Holds borrowed pointers, so it is built anew for each scan: RebuildView replaces the decoder and
// changeEvent the widths.
WrapContext OutputPane::Context() const {
    return {View().data(), m_decoder.get(), m_advances.get(), m_width};
}

void OutputPane::AppendBytes(std::string_view bytes) {
    if (bytes.empty())
        return;
    // Asked before the range grows; afterwards the old value would lie below the new maximum and
    // the view would stop following the end.
    const bool follow = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    const int64_t old = int64_t(View().size());
    // Memory for the new lines first: when it runs out, the pane stays as it was.
    const int64_t breaks = CountLineBreaks(bytes);
    // Counted up front so that the index can make room for the new breaks before a single byte is
    // stored.
    m_index.Reserve(breaks);
    const size_t lines = size_t(m_index.Count() + breaks);
    // At least doubling the capacity keeps many small appends from copying the whole vector each
    // time.
    if (lines > m_rowStart.capacity())
        m_rowStart.reserve(std::max(lines, m_rowStart.capacity() * 2));
    if (lines > m_rows.capacity())
        m_rows.reserve(std::max(lines, m_rows.capacity() * 2));
    if (!m_bytes.Append(bytes))
        throw std::bad_alloc();
    // The validator is fed in automatic mode only, which is why SetEncoding feeds it everything
    // again when that mode is chosen.
    if (m_encoding == PaneEncoding::Auto) {
        m_validator.Feed(bytes);
        // Looked for near the start only (with two bytes of overlap).
        if (!m_jis && old < kGuessBytes && !m_transcoding)
            m_jis = HasJisDesignation(Bytes().substr(size_t(std::max<int64_t>(0, old - 2))));
    }
    // A single chunk can change the automatic result, for instance when the first byte sequence
    // that is not valid UTF-8 arrives.
    const Charset before = m_charset;
    UpdateCharset();
    if (m_edited) {
        // The document takes the new text at its end; the bytes are kept too.
        const CharDecoder decoder(IsStreamCharset(m_charset) ? Charset::Utf8 : m_charset);
        QString text;
        for (const char* p = bytes.data(); p < bytes.data() + bytes.size();) {
            const Decoded d = decoder.Next(p, bytes.data() + bytes.size());
            AppendChar(text, d.c == u'\r' ? u'\n' : d.c);
            p += d.length;
        }
        QTextCursor cursor(m_editor->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
    }
    if (m_charset != before) {
        // Covers the new bytes as well, since it indexes and counts the whole view again.
        RebuildView();
    } else {
        // The transcoder made by RebuildView takes each later chunk in turn, so the converted text
        // grows at its end and existing offsets stay valid.
        if (m_transcoding) {
            std::string utf8;
            m_transcoder->Feed(bytes, utf8);
            m_converted.Append(utf8);
        }
        // The old size was taken from the view before the append, so indexing resumes exactly
        // where the new text begins.
        m_index.Append(View(), old);
        // New lines count as one row until they are scanned. This keeps m_rows and m_rowStart as
        // long as the index, which the lookups by line rely on.
        while (int64_t(m_rows.size()) < m_index.Count())
            SetRows(int64_t(m_rows.size()), 1);
        // While a job runs nothing is scanned here; FinishCount picks up whatever came after its
        // snapshot.
        if (!m_job && int64_t(View().size()) - m_tail.pos > kSyncScanBytes)
            StartCount(m_tailLine, m_tail);
        else if (!m_job)
            ScanPending();
    }
    UpdateScrollBar();
    if (follow)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    // A running timer is left alone. Restarting it at each chunk would put off the drawing for as
    // long as output keeps coming.
    if (!m_repaint->isActive())
        m_repaint->start();
}

void OutputPane::Clear() {
    // Comes first because a worker may be reading the bytes that are about to go.
    StopCount();
    m_bytes.Clear();
    m_converted.Clear();
    m_index.Clear();
    m_rows.assign(1, 1);
    m_rowStart.assign(1, 0);
    m_checkpoints.clear();
    m_tailLine = 0;
    m_tail = ScanState();
    m_validator.Reset();
    m_jis = false;
    m_guessedAt = 0;
    m_guess = Charset::Utf8;
    m_caret = m_anchor = 0;
    // The charset has to be settled before RebuildView, which chooses the decoder and the form of
    // the text from it.
    UpdateCharset();
    RebuildView();
    if (m_edited) {
        // Read before the editor is hidden, since a hidden widget loses the focus.
        const bool focused = m_editor->hasFocus();
        m_edited = false;
        m_editor->clear();
        m_editor->hide();
        // The proxy goes before setFocus; otherwise the focus would be sent on to the hidden
        // editor.
        setFocusProxy(nullptr);
        if (focused)
            setFocus();
        viewport()->show();
        verticalScrollBar()->show();
    }
    UpdateScrollBar();
    viewport()->update();
}

// ---- encoding --------------------------------------------------------------

void OutputPane::SetEncoding(PaneEncoding encoding) {
    if (encoding == m_encoding)
        return;
    m_encoding = encoding;
    // In the fixed modes AppendBytes does not keep the validator or the JIS flag up to date, so
    // both are derived again from the collected bytes.
    if (encoding == PaneEncoding::Auto) {
        m_validator.Reset();
        m_validator.Feed(Bytes());
        m_jis = HasJisDesignation(Bytes().substr(0, size_t(kGuessBytes)));
        // Zero makes UpdateCharset guess afresh if the bytes are not plain UTF-8.
        m_guessedAt = 0;
    }
    const Charset before = m_charset;
    UpdateCharset();
    if (m_charset != before) {
        // Remembered as a line and a row within it, since absolute row numbers change with the new
        // layout.
        const int64_t top = TopRow();
        const LinePos pos = RowToLine(top);
        RebuildView();
        // The same output line stays on top (the line count changes only when
        // the text is shown through its UTF-8 form or no longer is).
        const size_t line = size_t(std::min<int64_t>(pos.line, int64_t(m_rowStart.size()) - 1));
        verticalScrollBar()->setValue(int(m_rowStart[line] + pos.row));
    }
    viewport()->update();
}

// A fixed encoding decides at once. In automatic mode valid UTF-8 wins, then comes a guess that is
// kept in m_guess between calls.
void OutputPane::UpdateCharset() {
    switch (m_encoding) {
    case PaneEncoding::Utf8:
        m_charset = Charset::Utf8;
        return;
    case PaneEncoding::ShiftJis:
        m_charset = Charset::ShiftJis;
        return;
    case PaneEncoding::EucJp:
        m_charset = Charset::EucJp;
        return;
    case PaneEncoding::Auto:
        break;
    }
    // ISO-2022-JP consists of 7-bit bytes and so passes as valid UTF-8; the separate flag for its
    // escape sequences is what tells the two apart.
    if (m_validator.Valid() && !m_jis) {
        m_charset = Charset::Utf8;
        return;
    }
    // Guess again while the text is small and has doubled since the last guess.
    const int64_t size = int64_t(Bytes().size());
    // A guess made at 1000 bytes stands at 1999 and is made again at 2000. Once one was made with
    // kGuessBytes or more it is final, so the display does not switch late in a long output.
    if (m_guessedAt == 0 || (m_guessedAt < kGuessBytes && size >= 2 * m_guessedAt)) {
        m_guess = GuessCharset(Bytes().substr(0, size_t(std::min(size, kGuessBytes))));
        m_guessedAt = size;
    }
    m_charset = m_guess;
}

// The shown text, its index and rows, rebuilt for the current charset.
void OutputPane::RebuildView() {
    // The worker uses the text and line starts that are about to be replaced.
    StopCount();
    const bool transcoding = IsStreamCharset(m_charset);
    // Between two charsets shown from the raw bytes the line breaks stay at the same offsets, so
    // the index is kept. If either side is the UTF-8 copy, the old offsets mean nothing in the new
    // text.
    const bool reindex = transcoding || m_transcoding;
    // The converted text is UTF-8 whatever the source was, so its decoder is too.
    m_decoder = std::make_unique<CharDecoder>(transcoding ? Charset::Utf8 : m_charset);
    m_transcoding = transcoding;
    if (reindex) {
        m_converted.Clear();
        m_transcoder.reset();
        if (transcoding) {
            m_transcoder = std::make_unique<StreamTranscoder>(m_charset);
            std::string utf8;
            m_transcoder->Feed(Bytes(), utf8);
            m_converted.Append(utf8);
        }
        m_index.Clear();
        m_index.Append(View(), 0);
        m_checkpoints.clear(); // they point into the other form of the text
        m_caret = m_anchor = 0;
    } else {
        m_index.Append(View(), m_index.Starts().back()); // nothing new unless bytes came
    }
    // Lines known before keep their old row counts, which serve as an estimate for scrolling while
    // a large text is counted again.
    m_rows.resize(size_t(m_index.Count()), 1);
    m_rowStart.resize(size_t(m_index.Count()), 0);
    for (int64_t i = 1; i < m_index.Count(); ++i)
        m_rowStart[size_t(i)] = m_rowStart[size_t(i - 1)] + m_rows[size_t(i - 1)];
    Relayout();
}

// ---- counting rows ---------------------------------------------------------

void OutputPane::SetRows(int64_t line, int64_t rows) {
    const uint32_t r = uint32_t(std::min<int64_t>(rows, UINT32_MAX));
    // A line can be added only directly after the last one. Its start is computed before its own
    // count is pushed: with rows 1 and 3 starting at 0 and 1, the new line starts at 1 + 3 = 4.
    if (line == int64_t(m_rows.size())) {
        m_rowStart.push_back(m_rowStart.back() + m_rows.back());
        m_rows.push_back(r);
    } else {
        // The starts of the later lines are now out of date, so the caller has to sum them again.
        m_rows[size_t(line)] = r;
    }
}

// Rows of what arrived since the last scan, on this thread.
void OutputPane::ScanPending() {
    // Continues at m_tailLine with the state in m_tail, so a long unfinished line is not read from
    // its beginning at each append.
    const WrapContext ctx = Context();
    const std::string_view view = View();
    const int64_t count = m_index.Count();
    const int64_t first = m_tailLine;
    for (int64_t line = first; line < count; ++line) {
        const bool complete = line + 1 < count;
        m_tail.pos = std::max(m_tail.pos, m_index.Start(line));
        // The last line has no break yet, so it runs to the end of the text.
        const int64_t end = complete ? m_index.End(view, line) : int64_t(view.size());
        ScanLine(ctx, m_tail, end, complete, NoCell,
                 [&](int64_t offset, const TextStyle& style, int64_t row) {
                     if (row % kCheckpointRows == 0)
                         m_checkpoints[line].push_back({offset, style});
                     return true;
                 });
        SetRows(line, m_tail.rows);
        // A finished line hands over to a fresh state at the next one. The last line leaves its
        // state in m_tail, ready for the next bytes.
        if (complete) {
            m_tail = ScanState();
            m_tail.pos = m_index.Start(line + 1);
            m_tailLine = line + 1;
        }
    }
    // Lines up to the first one scanned keep their starts, so the running sum is renewed from the
    // line after it.
    for (int64_t line = first + 1; line < int64_t(m_rowStart.size()); ++line)
        m_rowStart[size_t(line)] = m_rowStart[size_t(line - 1)] + m_rows[size_t(line - 1)];
}

// Every row counted again (width, font or charset changed).
void OutputPane::Relayout() {
    StopCount();
    // Old checkpoints still give resynchronisation points with their styles
    // (at worst a character off after a charset change): painting a long line
    // uses them until the workers bring the new ones.
    if (int64_t(View().size()) <= kSyncRelayoutBytes)
        m_checkpoints.clear();
    m_tailLine = 0;
    m_tail = ScanState();
    if (int64_t(View().size()) > kSyncRelayoutBytes) {
        // Until the job is done the view scrolls by the old row counts.
        StartCount(0, m_tail);
    } else {
        // The scan adds to the checkpoint lists, so they have to be empty here. Left-over entries
        // would break the rule that entry k - 1 starts row k * kCheckpointRows.
        ScanPending();
        for (int64_t line = 1; line < int64_t(m_rowStart.size()); ++line)
            m_rowStart[size_t(line)] = m_rowStart[size_t(line - 1)] + m_rows[size_t(line - 1)];
    }
    UpdateScrollBar();
    viewport()->update();
}

// Takes a snapshot for the workers: starts and font are copied because this thread may change its
// own at any moment, while the bytes are shared by pointer. m_tail is left alone until
// FinishCount, so a cancelled job loses no earlier result.
void OutputPane::StartCount(int64_t firstLine, const ScanState& start) {
    auto job = std::make_shared<CountJob>();
    job->data = View().data();
    job->size = int64_t(View().size());
    job->starts = m_index.Starts();
    job->firstLine = firstLine;
    job->start = start;
    job->font = font();
    job->charset = m_decoder->charset();
    job->width = m_width;
    // Two workers for a large text, split at a line start near its middle.
    const int64_t lines = int64_t(job->starts.size());
    int64_t split = lines;
    // Counted from the resume position, so the split depends on the work left (more than 16 MiB)
    // and not on the whole text.
    if (job->size - start.pos > (16 << 20) && lines - firstLine > 2) {
        const int64_t middle = start.pos + (job->size - start.pos) / 2;
        const auto it = std::upper_bound(job->starts.begin(), job->starts.end(), middle);
        // The search finds the first line start after the middle. The clamp leaves each part at
        // least one line: if a huge last line holds the middle, the search returns lines and the
        // split becomes lines - 1.
        split = std::clamp<int64_t>(int64_t(it - job->starts.begin()), firstLine + 1, lines - 1);
    }
    job->parts.resize(split < lines ? 2 : 1);
    job->parts[0].firstLine = firstLine;
    job->parts[0].state = start;
    if (split < lines) {
        // A line can be counted without knowing the one before it, so the second part begins with
        // a blank state at its line start.
        job->parts[1].firstLine = split;
        job->parts[1].state.pos = job->starts[size_t(split)];
    }
    m_job = job;
    QPointer<OutputPane> self(this);
    // The task holds a plain pointer because the job owns the task's future. StopCount and
    // FinishCount both wait for that future before they let the job go, so it outlives the task.
    CountJob* raw = job.get();
    job->done = std::async(std::launch::async, [raw, split, lines, self] {
        if (raw->parts.size() == 2) {
            // A second thread takes the first part while this one counts the other. The join
            // guarantees that both are complete before the result is announced.
            std::thread first([raw, split] { raw->Count(raw->parts[0], split); });
            raw->Count(raw->parts[1], lines);
            first.join();
        } else {
            raw->Count(raw->parts[0], lines);
        }
        // The pane ignores a result it no longer waits for.
        QMetaObject::invokeMethod(
            qApp,
            [self, raw] {
                // Runs on the thread of the application object, where the pane lives, so the check
                // and the call cannot be interrupted by its destruction. The pointer to the job is
                // compared and not followed, since the job may be gone by now.
                if (self && self->m_job.get() == raw)
                    self->FinishCount();
            },
            Qt::QueuedConnection);
    });
}

// Reached through the queued call or directly from WaitForCount. In the second case the queued
// call arrives later, no longer finds its job in m_job and does nothing.
void OutputPane::FinishCount() {
    if (!m_job)
        return;
    // A view that follows the end goes on following it once the rows are known.
    const bool follow = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    // Taken out of m_job first, because the code below may start the next job and store it there.
    std::shared_ptr<CountJob> job = std::move(m_job);
    job->done.wait();
    const int64_t lines = int64_t(job->starts.size());
    for (auto it = m_checkpoints.begin(); it != m_checkpoints.end();) {
        if (it->first >= job->firstLine && it->first < lines)
            it = m_checkpoints.erase(it);
        else
            ++it;
    }
    for (CountJob::Part& part : job->parts) {
        // Lines that came after the snapshot are not touched and keep their provisional single
        // row.
        for (size_t i = 0; i < part.rows.size(); ++i)
            m_rows[size_t(part.firstLine) + i] = part.rows[i];
        for (auto& [line, marks] : part.checkpoints)
            m_checkpoints[line] = std::move(marks);
    }
    // The last part ends with the snapshot's last line, which was scanned as unfinished. Its state
    // is therefore the point from which later bytes continue.
    const CountJob::Part& last = job->parts.back();
    m_tailLine = int64_t(job->starts.size()) - 1;
    m_tail = last.state;
    for (int64_t line = std::max<int64_t>(1, job->firstLine); line < int64_t(m_rowStart.size());
         ++line)
        m_rowStart[size_t(line)] = m_rowStart[size_t(line - 1)] + m_rows[size_t(line - 1)];
    // What arrived meanwhile.
    if (int64_t(View().size()) - m_tail.pos > kSyncScanBytes)
        StartCount(m_tailLine, m_tail);
    else
        ScanPending();
    UpdateScrollBar();
    if (follow)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
    // Held back while a follow-up job runs, so listeners get a count that covers all the text so
    // far.
    if (!m_job)
        emit countChanged(ScreenLineCount());
}

// The result is thrown away, but m_tailLine and m_tail still describe the last finished scan, so a
// later one can go on from there. Waiting is short because the worker polls the flag.
void OutputPane::StopCount() {
    if (!m_job)
        return;
    m_job->cancel = true;
    m_job->done.wait();
    m_job.reset();
}

// A loop, since FinishCount starts another job when much output came in meanwhile.
int64_t OutputPane::WaitForCount() {
    while (m_job)
        FinishCount();
    return ScreenLineCount();
}

// The last line's first row plus its row count: starts 0 and 3 with counts 3 and 1 give 4.
// Includes the empty last line, where the caret can stand.
int64_t OutputPane::TotalRows() const {
    return m_rowStart.back() + m_rows.back();
}

int64_t OutputPane::ScreenLineCount() const {
    // The empty last line (text that ends with a line break, or no text) is
    // not a screen line.
    const int64_t last = m_index.Count() - 1;
    // "a\n" has the lines "a" and an empty one that starts at 2, the size of the text, so two rows
    // count as one. An empty pane gives 1 - 1 = 0.
    const bool emptyLast = m_index.Start(last) == int64_t(View().size());
    return TotalRows() - (emptyLast ? 1 : 0);
}

// ---- layout ----------------------------------------------------------------

std::vector<OutputPane::Row> OutputPane::LineRows(int64_t line, int64_t first,
                                                  int64_t count) const {
    // Lays out rows first to first + count - 1 of one line and stops scanning there, so the cost
    // does not depend on how much of the line follows. A line out of range or a count of zero
    // gives an empty result, and so does a first row past the line's real end.
    std::vector<Row> rows;
    if (line < 0 || line >= m_index.Count() || count <= 0)
        return rows;
    const WrapContext ctx = Context();
    const int64_t end = LineEnd(line);
    ScanState st;
    st.pos = m_index.Start(line);
    // Start at the last checkpoint before the first row wanted.
    if (first >= kCheckpointRows) {
        const auto it = m_checkpoints.find(line);
        if (it != m_checkpoints.end() && !it->second.empty()) {
            // Entry k - 1 holds the start of row k * kCheckpointRows. If that constant were 100,
            // first = 250 would give k = 2, the entry for row 200 and st.rows = 201, the number of
            // rows begun. Should the list be shorter, its last entry is used and the scan walks
            // further.
            const size_t k =
                size_t(std::min<int64_t>(first / kCheckpointRows, int64_t(it->second.size())));
            const Checkpoint& cp = it->second[k - 1];
            st.pos = cp.offset;
            st.style = cp.style;
            st.rows = int64_t(k) * kCheckpointRows + 1;
        }
    }
    int64_t row = st.rows - 1;
    // The scan reports the rows that follow its starting point, so the row it begins in has to be
    // added by hand.
    if (row >= first)
        rows.push_back(Row{line, st.pos, end, {}});
    ScanLine(
        ctx, st, end, true,
        [&](const Cell& cell) {
            // From row first on, an open row exists in the vector, so back() is valid here.
            if (row >= first)
                rows.back().cells.push_back(cell);
            return true;
        },
        [&](int64_t offset, const TextStyle&, int64_t r) {
            row = r;
            if (row < first)
                return true;
            // A row is created with the line's end as its own and gets the true end when the next
            // one starts. This happens before the stop below, so the last wanted row is closed
            // correctly too.
            if (!rows.empty())
                rows.back().end = offset;
            if (row >= first + count)
                return false;
            rows.push_back(Row{line, offset, end, {}});
            return true;
        });
    return rows;
}

// Finds the row within the line by replaying the wrap from the nearest checkpoint. An offset where
// a row begins belongs to that row: with starts 0, 80 and 160, offset 80 is in row 1.
int64_t OutputPane::RowOfOffset(int64_t line, int64_t offset) const {
    const WrapContext ctx = Context();
    ScanState st;
    st.pos = m_index.Start(line);
    const auto it = m_checkpoints.find(line);
    if (it != m_checkpoints.end()) {
        const auto& marks = it->second;
        // The first checkpoint beyond the offset; the one before it, if there is one, is the
        // closest point to start from.
        const auto cp =
            std::upper_bound(marks.begin(), marks.end(), offset,
                             [](int64_t o, const Checkpoint& c) { return o < c.offset; });
        if (cp != marks.begin()) {
            const size_t k = size_t(cp - marks.begin());
            st.pos = marks[k - 1].offset;
            st.style = marks[k - 1].style;
            st.rows = int64_t(k) * kCheckpointRows + 1;
        }
    }
    int64_t row = st.rows - 1;
    ScanLine(ctx, st, LineEnd(line), true, NoCell, [&](int64_t start, const TextStyle&, int64_t r) {
        // The first row that begins after the offset ends the search, and the row recorded before
        // it is the answer.
        if (start > offset)
            return false;
        row = r;
        return true;
    });
    return row;
}

OutputPane::LinePos OutputPane::RowToLine(int64_t row) const {
    const auto it = std::upper_bound(m_rowStart.begin(), m_rowStart.end(), row);
    const int64_t line = std::max<int64_t>(0, int64_t(it - m_rowStart.begin()) - 1);
    return {line, row - m_rowStart[size_t(line)]};
}

int64_t OutputPane::TopRow() const {
    return verticalScrollBar()->value();
}

// Counts whole rows, but at least one, so that paging still moves in a very low window.
int OutputPane::VisibleRows() const {
    return std::max(1, viewport()->height() / m_rowHeight);
}

void OutputPane::UpdateScrollBar() {
    const int64_t total = TotalRows();
    const int visible = VisibleRows();
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    // The largest value puts the last row at the bottom: 100 rows with 30 visible give a range of
    // 0 to 70. The scroll bar works in int, so a longer text is capped at INT_MAX.
    verticalScrollBar()->setRange(
        0, int(std::min<int64_t>(INT_MAX, std::max<int64_t>(0, total - visible))));
}

// Turns cells into a string with style runs. Invisible cells are dropped, and run positions and
// lengths are in UTF-16 units of that string.
OutputPane::DrawnRow OutputPane::Drawn(const Row& row) const {
    DrawnRow drawn;
    for (const Cell& cell : row.cells) {
        if (!cell.visible)
            continue;
        const int at = int(drawn.text.size());
        AppendChar(drawn.text, cell.c);
        const int len = int(drawn.text.size()) - at;
        // Neighbours of equal style extend the current run instead of opening a new one.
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
        for (const Row& row : LineRows(pos.line, pos.row, count)) {
            result.append(Drawn(row));
            --count;
        }
        ++pos.line;
        // Only the first line may start in its middle; the following ones are taken from their
        // first row.
        pos.row = 0;
    }
    return result;
}

// Counts by laying out every line from its start, using neither m_rows nor the checkpoints, so it
// gives an independent figure to compare with ScreenLineCount. It applies the same rule for an
// empty last line.
int64_t OutputPane::CountRowsAsDrawn() const {
    int64_t rows = 0;
    for (int64_t line = 0; line < m_index.Count(); ++line)
        rows += int64_t(LineRows(line, 0, INT64_MAX / 2).size());
    const bool emptyLast = m_index.Start(m_index.Count() - 1) == int64_t(View().size());
    return rows - (emptyLast ? 1 : 0);
}

QStringList OutputPane::ScreenLines() const {
    QStringList lines;
    if (m_edited) {
        // The editor's own layout: each of its screen lines is an entry.
        QTextDocument* doc = m_editor->document();
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            // A trailing empty block is left out, as the unedited view does with its empty last
            // line.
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
        if (line + 1 == m_index.Count() && m_index.Start(line) == int64_t(View().size()))
            break;
        for (const Row& row : LineRows(line, 0, INT64_MAX / 2))
            lines << Drawn(row).text;
    }
    return lines;
}

// ---- text ------------------------------------------------------------------

QString OutputPane::LineText(int64_t line, int64_t from, int64_t to, int64_t mark,
                             qsizetype* units) const {
    // Returns what is visible between two offsets, without escape sequences and control
    // characters. If units is given, it receives the position in the result that corresponds to
    // the offset mark. For ESC [ 3 1 m a b at offset 0 with mark 6, the byte of b, the text is
    // "ab" and the position 1.
    QString text;
    const std::string_view view = View();
    const int64_t lineStart = m_index.Start(line);
    const int64_t end = std::min(to, LineEnd(line));
    ScanState st;
    st.pos = lineStart;
    TextStyle style;
    // Escape state is known at row starts: begin at the checkpoint before from.
    const auto it = m_checkpoints.find(line);
    if (it != m_checkpoints.end()) {
        // The scan must not start beyond mark either, or it would pass that position without
        // noticing it.
        const int64_t limit = mark < 0 ? from : std::min(from, mark);
        for (auto cp = it->second.rbegin(); cp != it->second.rend(); ++cp) {
            if (cp->offset <= limit) {
                st.pos = cp->offset;
                style = cp->style;
                break;
            }
        }
    }
    EscapeFilter escape;
    const char* data = view.data();
    if (units)
        *units = 0;
    for (int64_t pos = st.pos; pos < end;) {
        if (units && pos == mark)
            *units = text.size();
        const Decoded d = m_decoder->Next(data + pos, data + end);
        // Characters before from go through the filter as well, so that an escape sequence begun
        // earlier is still recognised; they are just not added to the text.
        const bool shown =
            escape.Feed(d.c, style) && (d.c == u'\t' || (d.c >= 0x20 && d.c != 0x7F));
        if (shown && pos >= from)
            AppendChar(text, d.c);
        pos += d.length;
    }
    // A mark at the end or inside the line break is not met in the loop and stands for the full
    // length. A negative mark leaves the position at 0.
    if (units && mark >= end)
        *units = text.size();
    return text;
}

// The reverse of LineText's mark: finds the byte offset of a UTF-16 position in the shown text. It
// has to apply the same visibility test, or search results would be selected in the wrong place.
int64_t OutputPane::OffsetOfUnit(int64_t line, int64_t from, qsizetype unit) const {
    const std::string_view view = View();
    const int64_t end = LineEnd(line);
    int64_t pos = m_index.Start(line);
    EscapeFilter escape;
    TextStyle style;
    qsizetype units = 0;
    const char* data = view.data();
    while (pos < end) {
        const Decoded d = m_decoder->Next(data + pos, data + end);
        const bool shown =
            escape.Feed(d.c, style) && (d.c == u'\t' || (d.c >= 0x20 && d.c != 0x7F));
        if (shown && pos >= from) {
            // In UTF-8 "a", U+1F600, "b" the characters sit at bytes 0, 1 and 5 and at units 0, 1
            // and 3. Unit 3 gives 5, and so does unit 2, which lies inside the pair. Beyond the
            // text the line's end is returned.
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

void OutputPane::SetSelection(int64_t anchor, int64_t caret) {
    const int64_t size = int64_t(View().size());
    m_anchor = std::clamp<int64_t>(anchor, 0, size);
    m_caret = std::clamp<int64_t>(caret, 0, size);
    viewport()->update();
}

QString OutputPane::SelectedText() const {
    // Qt separates paragraphs in a selection with U+2029, which other programs would not take as a
    // line break.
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
        // A selection that ends at a line start includes the break before it but no text of that
        // line: bytes 0 to 2 of "a\nb" give "a\n".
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
        const QTextLine line =
            layout ? layout->lineForTextPosition(cursor.selectionStart() - block.position())
                   : QTextLine();
        return line.isValid() ? block.text().mid(line.textStart(), line.textLength())
                              : block.text();
    }
    const int64_t offset = SelectionStart();
    const int64_t line = m_index.LineOf(offset);
    // An offset on a wrap boundary yields the lower row, in line with RowOfOffset.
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

// Searches forward from the selection start and selects the match. The unedited view is searched
// line by line in its shown text, so escape sequences inside a word do not hide it, and there is
// no wrapping round to the top.
bool OutputPane::FindNext(const QString& needle) {
    if (needle.isEmpty())
        return false;
    // The view borrows the string's memory, so the string has to outlive the search; that is why
    // the line's text sits in a named variable below.
    const auto u16 = [](const QString& s) {
        return std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
    };
    if (m_edited) {
        QTextCursor cursor = m_editor->textCursor();
        const QString text = m_editor->document()->toPlainText();
        const auto match =
            kelvane::FindNext(u16(text), size_t(cursor.selectionStart()), u16(needle));
        if (!match)
            return false;
        cursor.setPosition(int(*match));
        cursor.setPosition(int(*match) + int(needle.size()), QTextCursor::KeepAnchor);
        m_editor->setTextCursor(cursor);
        return true;
    }
    const int64_t start = SelectionStart();
    const int64_t first = m_index.LineOf(start);
    for (int64_t line = first; line < m_index.Count(); ++line) {
        const int64_t from = m_index.Start(line);
        std::optional<size_t> match;
        qsizetype caret = 0;
        if (line == first) {
            // The caret's byte offset is translated to a position in the shown text, since hidden
            // bytes make the two differ.
            const QString text = LineText(line, from, LineEnd(line), start, &caret);
            match = kelvane::FindNext(u16(text), size_t(caret), u16(needle));
        } else {
            // One place before the line start, so that a match at its start counts.
            const QString text = u'\n' + LineText(line, from, LineEnd(line));
            match = kelvane::FindNext(u16(text), 0, u16(needle));
            // Takes back the place added in front, so the position counts from the line start
            // again.
            if (match)
                *match -= 1;
        }
        if (match) {
            const int64_t a = OffsetOfUnit(line, from, qsizetype(*match));
            const int64_t b = OffsetOfUnit(line, from, qsizetype(*match) + needle.size());
            SetSelection(a, b);
            // The end is brought into view first and the start second, so the start wins when both
            // do not fit.
            EnsureVisible(b);
            EnsureVisible(a);
            return true;
        }
    }
    return false;
}

void OutputPane::EnsureVisible(int64_t offset) {
    const int64_t line = m_index.LineOf(offset);
    const int64_t row = m_rowStart[size_t(line)] + RowOfOffset(line, offset);
    const int64_t top = TopRow();
    const int visible = VisibleRows();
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
    // As in FindNext, the start is shown last so that it stays visible for a line taller than the
    // window.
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
    // The editor gets the setting even while hidden, since it may take over at the next key.
    m_editor->setTabChangesFocus(on);
}

// ---- editing ---------------------------------------------------------------

bool OutputPane::CanUndo() const {
    // Nothing can be undone before the first edit, because the editor does not hold the text yet.
    return m_edited && m_editor->document()->isUndoAvailable();
}

// Copies the shown text into the editor and lets it replace the viewport. Further calls do
// nothing, and Clear is the way back. The collected bytes stay, because SaveBytes needs them for
// lines that show less than they contain.
void OutputPane::BeginEditing() {
    if (m_edited)
        return;
    StopCount();
    QString text;
    // One unit per byte is enough, since no character needs more UTF-16 units than it has bytes.
    text.reserve(qsizetype(View().size()));
    qsizetype caret = 0;
    qsizetype anchor = 0;
    const int64_t caretLine = m_index.LineOf(m_caret);
    const int64_t anchorLine = m_index.LineOf(m_anchor);
    for (int64_t line = 0; line < m_index.Count(); ++line) {
        if (line > 0)
            text.append(u'\n');
        qsizetype c = 0;
        qsizetype a = 0;
        const int64_t from = m_index.Start(line);
        // One call yields both the text and the caret's place in it. The anchor needs a second
        // call, made only for its own line, because a call translates a single mark.
        QString part = LineText(line, from, LineEnd(line), line == caretLine ? m_caret : -1, &c);
        if (line == anchorLine)
            LineText(line, from, LineEnd(line), m_anchor, &a);
        // At this point text.size() is where the line begins in the document. For "ab\ncd" with
        // the caret at byte 4 that is 3 + 1 = 4; with hidden bytes before it the result would be
        // smaller than the offset.
        if (line == caretLine)
            caret = text.size() + c;
        if (line == anchorLine)
            anchor = text.size() + a;
        text.append(part);
    }
    // This also resets the editor's undo history, so undo cannot go back past the text as it was
    // taken over.
    m_editor->setPlainText(text);
    m_editor->document()->setModified(false);
    QTextCursor cursor = m_editor->textCursor();
    // The anchor is set first and the caret then moves away from it, which preserves the direction
    // of the selection.
    cursor.setPosition(int(anchor));
    cursor.setPosition(int(caret), QTextCursor::KeepAnchor);
    m_editor->setTextCursor(cursor);
    m_edited = true;
    m_editor->setGeometry(rect());
    m_editor->show();
    m_editor->raise();
    viewport()->hide();
    verticalScrollBar()->hide();
    // Has to be asked before the proxy is set, because hasFocus then answers for the editor.
    const bool focused = hasFocus();
    setFocusProxy(m_editor);
    if (focused)
        m_editor->setFocus();
}

// A line whose collected bytes are not just its shown text encoded: invalid
// sequences, NULs, escape sequences and other control characters.
bool OutputPane::HasHiddenBytes(int64_t line) const {
    const char* data = View().data();
    const char* end = data + LineEnd(line);
    for (const char* p = data + m_index.Start(line); p < end;) {
        const Decoded d = m_decoder->Next(p, end);
        // A U+FFFD that really was in the text also counts. Its bytes are then kept as they are,
        // which saves the same character.
        if (d.c == 0xFFFD || (d.c < 0x20 && d.c != u'\t') || d.c == 0x7F)
            return true;
        p += d.length;
    }
    return false;
}

std::string_view OutputPane::SaveBytes(QByteArray& storage, QString* error) const {
    // Without an edit the collected bytes are returned, not the converted view, so they are saved
    // exactly as received. The other results point into storage, which the caller must keep alive.
    if (!m_edited)
        return Bytes();
    QStringList lines = m_editor->toPlainText().split(u'\n');
    // Lines left as they were keep their collected bytes (matched in order
    // by their shown text), so that what the text cannot show survives an
    // edit elsewhere. Only lines with such bytes need it.
    std::vector<int64_t> kept(size_t(lines.size()), -1);
    // When the view is a UTF-8 copy its bytes are not in the charset being saved, so they cannot
    // be mixed in.
    if (!m_transcoding) {
        QHash<QString, std::vector<int64_t>> hidden;
        for (int64_t line = 0; line < m_index.Count(); ++line)
            if (HasHiddenBytes(line))
                hidden[OutputLine(line)].push_back(line);
        int64_t last = -1;
        for (qsizetype i = 0; i < lines.size() && !hidden.isEmpty(); ++i) {
            const auto it = hidden.constFind(lines[i]);
            if (it == hidden.constEnd())
                continue;
            const auto next = std::upper_bound(it->begin(), it->end(), last);
            if (next == it->end())
                continue;
            last = *next;
            kept[size_t(i)] = last;
            // The emptied line still holds its place in the join, and its replacement characters
            // cannot make the encoding fail.
            lines[i].clear();
        }
    }
    QString failure;
    storage = EncodeForSave(lines.join(u'\n'), m_charset, &failure);
    // On failure nothing partial is handed out: storage is emptied and the message tells this
    // apart from an empty text.
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        storage.clear();
        return {};
    }
    if (std::any_of(kept.begin(), kept.end(), [](int64_t k) { return k >= 0; })) {
        // A line break encodes as the one byte LF in every charset used here,
        // and no multi-byte character holds that byte.
        const QList<QByteArray> encoded = storage.split('\n');
        QByteArray joined;
        for (size_t i = 0; i < kept.size(); ++i) {
            if (i > 0)
                joined += '\n';
            if (kept[i] < 0) {
                joined += encoded.value(qsizetype(i));
            } else {
                const int64_t from = m_index.Start(kept[i]);
                // The break is not part of the range, because the loop puts its own LF between
                // lines.
                joined.append(View().data() + from, qsizetype(LineEnd(kept[i]) - from));
            }
        }
        storage = std::move(joined);
    }
    return {storage.constData(), size_t(storage.size())};
}

void OutputPane::copy() {
    if (m_edited) {
        m_editor->copy();
        return;
    }
    // Without a selection the clipboard keeps what it has.
    if (HasSelection())
        QGuiApplication::clipboard()->setText(SelectedText());
}

void OutputPane::selectAll() {
    if (m_edited) {
        m_editor->selectAll();
        return;
    }
    SetSelection(0, int64_t(View().size()));
}

void OutputPane::undo() {
    BeginEditing();
    m_editor->undo();
}

void OutputPane::cut() {
    BeginEditing();
    m_editor->cut();
}

void OutputPane::paste() {
    // Checked before BeginEditing, so that pasting nothing does not switch the pane to the editor.
    if (!QGuiApplication::clipboard()->mimeData() || QGuiApplication::clipboard()->text().isEmpty())
        return;
    BeginEditing();
    m_editor->paste();
}

// ---- events ----------------------------------------------------------------

void OutputPane::changeEvent(QEvent* event) {
    if (event)
        QAbstractScrollArea::changeEvent(event);
    // Other changes do not affect the measurements; only a new font makes them worthless. Null is
    // the call from the constructor.
    if (event && event->type() != QEvent::FontChange)
        return;
    viewport()->setFont(font());
    m_advances = std::make_unique<CharAdvances>(font());
    m_backslashFont = font();
    m_backslashFont.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")});
    const QFontMetrics fm(font());
    // At least 1, since the row height is a divisor in VisibleRows, painting and hit testing.
    m_rowHeight = std::max(1, fm.lineSpacing());
    m_ascent = fm.ascent();
    if (event)
        Relayout();
}

void OutputPane::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    m_editor->setGeometry(rect());
    // Widths are in 1/64 pixel. A viewport of 800 pixels with a margin of 4 gives 792 * 64 =
    // 50688. The lower limit of one pixel keeps the width positive in a tiny window.
    const int64_t width = std::max<int64_t>(1, viewport()->width() - 2 * Margin()) * 64;
    // A change of height alone wraps nothing anew and needs only the scroll range.
    if (width != m_width) {
        // Taken before the relayout replaces the row counts that give this position its meaning.
        const LinePos top = RowToLine(TopRow());
        m_width = width;
        Relayout();
        verticalScrollBar()->setValue(
            int(m_rowStart[size_t(top.line)] +
                std::min<int64_t>(top.row, m_rows[size_t(top.line)] - 1)));
    } else {
        UpdateScrollBar();
    }
}

void OutputPane::scrollContentsBy(int, int) {
    // Following the end waits for the next timed repaint like the text does.
    if (!m_repaint->isActive())
        viewport()->update();
}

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
    LinePos pos = RowToLine(TopRow());
    // The scroll bar can point beyond the line's counted rows, for which LineRows could return
    // nothing.
    if (pos.line < m_index.Count())
        pos.row = std::min<int64_t>(pos.row, std::max<int64_t>(0, m_rows[size_t(pos.line)] - 1));
    int y = 0;
    while (y < height && pos.line < m_index.Count()) {
        // One more than the whole rows that fit, to fill the strip at the bottom: 100 pixels at 30
        // per row ask for 4.
        const int64_t want = (height - y) / m_rowHeight + 1;
        const std::vector<Row> rows = LineRows(pos.line, pos.row, want);
        for (const Row& row : rows) {
            // Selection background, then the text in runs of one style.
            for (const Cell& cell : row.cells) {
                // Backgrounds of the whole row go down before its text, so a glyph that overhangs
                // its cell is not cut by the next cell's background.
                const qreal x = qreal(margin) + qreal(cell.x) / 64;
                if (cell.visible && cell.offset >= selA && cell.offset < selB)
                    painter.fillRect(QRectF(x, y, qreal(cell.advance) / 64, m_rowHeight),
                                     pal.highlight());
                else if (cell.visible &&
                         (cell.style.bg != TextStyle::kDefault || cell.style.inverse))
                    painter.fillRect(
                        QRectF(x, y, qreal(cell.advance) / 64, m_rowHeight),
                        QColor::fromRgb(
                            cell.style.inverse
                                ? (cell.style.fg ? cell.style.fg : pal.text().color().rgb())
                                : cell.style.bg));
            }
            size_t i = 0;
            while (i < row.cells.size()) {
                const Cell& first = row.cells[i];
                // Tabs and hidden cells have a place in the row but nothing to draw.
                if (!first.visible || first.c == u'\t') {
                    ++i;
                    continue;
                }
                const bool selected = first.offset >= selA && first.offset < selB;
                QString run;
                AppendChar(run, first.c);
                size_t j = i + 1;
                // ASCII runs are drawn as one string; other characters one by
                // one at the place the wrap rule gave them.
                const auto plain = [](char32_t c) { return c < 0x80 && c != u'\t' && c != u'\\'; };
                if (plain(first.c)) {
                    // A run ends where the style or the selection state changes, because font and
                    // colour are set once for the whole string.
                    while (j < row.cells.size() && row.cells[j].visible && plain(row.cells[j].c) &&
                           row.cells[j].style == first.style &&
                           (row.cells[j].offset >= selA && row.cells[j].offset < selB) ==
                               selected) {
                        AppendChar(run, row.cells[j].c);
                        ++j;
                    }
                }
                QColor colour = pal.text().color();
                if (selected)
                    colour = pal.highlightedText().color();
                else if (first.style.inverse)
                    colour = first.style.bg ? QColor::fromRgb(first.style.bg) : pal.base().color();
                else if (first.style.fg != TextStyle::kDefault)
                    colour = QColor::fromRgb(first.style.fg);
                // A backslash is not plain, so it is a run of its own and the other font affects
                // no neighbour.
                if (first.c == u'\\') {
                    // Japanese fonts may put a yen sign at this code.
                    QFont face = m_backslashFont;
                    face.setBold(first.style.bold);
                    painter.setFont(face);
                } else {
                    painter.setFont(first.style.bold ? bold : font());
                }
                painter.setPen(colour);
                painter.drawText(QPointF(qreal(margin) + qreal(first.x) / 64, y + m_ascent), run);
                i = j;
            }
            // The caret: at its cell, or at the row's end when past the last.
            if (hasFocus() && m_caret >= row.start &&
                (m_caret < row.end || (m_caret == row.end && row.end == LineEnd(row.line)))) {
                // The caret sits after the last cell before it. On a wrap boundary the condition
                // above holds for the lower row only, so it is not drawn twice.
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
        }
        ++pos.line;
        pos.row = 0;
    }
}

// Turns a point in the viewport into an offset in the view. Points above or below the text fall on
// the nearest row.
int64_t OutputPane::HitTest(const QPoint& point) const {
    if (m_index.Count() == 0)
        return 0;
    const int64_t target = TopRow() + std::max(0, point.y()) / m_rowHeight;
    const LinePos pos = RowToLine(std::min(target, TotalRows() - 1));
    const std::vector<Row> rows = LineRows(pos.line, pos.row, 1);
    // Row counts may be old while a job runs, so the row can turn out not to exist; the line's end
    // is then the nearest place.
    if (rows.empty())
        return LineEnd(std::min(pos.line, m_index.Count() - 1));
    const Row& row = rows.front();
    const int64_t x = (int64_t(point.x()) - Margin()) * 64;
    for (const Cell& cell : row.cells) {
        // The middle of a cell decides. One at x = 640 with advance 512 covers pixels 10 to 18, so
        // left of pixel 14 the answer is before it and from there on a later place.
        if (cell.visible && x < cell.x + cell.advance / 2)
            return cell.offset;
    }
    // Past the last character: the end of the row (the end of a wrapped
    // row is where the next one starts).
    return row.end;
}

// With extend the anchor stays where it is and the selection grows or shrinks; without it both
// ends meet at the new place.
void OutputPane::MoveCaret(int64_t offset, bool extend) {
    m_caret = std::clamp<int64_t>(offset, 0, int64_t(View().size()));
    if (!extend)
        m_anchor = m_caret;
    EnsureVisible(m_caret);
    viewport()->update();
}

int64_t OutputPane::PrevPosition(int64_t offset) const {
    const int64_t line = m_index.LineOf(offset);
    // From a line start the step goes to the end of the line above, passing over the whole break
    // even when it is two bytes long.
    if (offset <= m_index.Start(line))
        return line > 0 ? LineEnd(line - 1) : 0;
    const int64_t row = RowOfOffset(line, offset);
    // At the beginning of a wrapped row the previous character is in the row above, so that one is
    // searched as well.
    for (int64_t r = row; r >= std::max<int64_t>(0, row - 1); --r) {
        const std::vector<Row> rows = LineRows(line, r, 1);
        if (rows.empty())
            continue;
        for (auto it = rows.front().cells.rbegin(); it != rows.front().cells.rend(); ++it) {
            // Hidden cells are passed over, so the caret does not appear to stand still inside an
            // escape sequence.
            if (it->visible && it->offset < offset)
                return it->offset;
        }
    }
    return m_index.Start(line);
}

int64_t OutputPane::NextPosition(int64_t offset) const {
    const int64_t line = m_index.LineOf(offset);
    const int64_t end = LineEnd(line);
    // At the end of a line the step crosses the break to the next line; at the end of the text it
    // stays.
    if (offset >= end)
        return line + 1 < m_index.Count() ? m_index.Start(line + 1) : offset;
    const int64_t row = RowOfOffset(line, offset);
    // The last character of a wrapped row is followed by one in the next row, hence the second
    // round.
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

// Moves by screen rows and looks for the cell nearest to the caret's present x, which is worked
// out again at each call.
int64_t OutputPane::VerticalMove(int64_t offset, int64_t by) const {
    const int64_t line = m_index.LineOf(offset);
    const int64_t row = m_rowStart[size_t(line)] + RowOfOffset(line, offset);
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
    // A move past either end lands in the first or last row, so Page Up near the top still goes
    // somewhere.
    const int64_t target = std::clamp<int64_t>(row + by, 0, TotalRows() - 1);
    const LinePos pos = RowToLine(target);
    const std::vector<Row> rows = LineRows(pos.line, pos.row, 1);
    if (rows.empty())
        return by < 0 ? 0 : int64_t(View().size());
    for (const Cell& cell : rows.front().cells) {
        if (cell.visible && x < cell.x + cell.advance / 2)
            return cell.offset;
    }
    // The end of a wrapped row is the start of the next and would show the caret one row too low,
    // so the place before its last character is used.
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
    // Comes after the standard shortcuts, so paste and undo are recognised while other
    // combinations are left to the normal handling.
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // Escape and similar keys carry a control character as text and are not edits. Return, Enter
    // and Tab carry one too and therefore have to be named.
    return !e->text().isEmpty() && (e->text().at(0).isPrint() || e->key() == Qt::Key_Return ||
                                    e->key() == Qt::Key_Enter || e->key() == Qt::Key_Tab);
}

void OutputPane::keyPressEvent(QKeyEvent* e) {
    if (m_edited) {
        // The editor has the focus: what reaches the pane is what it ignored.
        e->ignore();
        return;
    }
    if (IsEditingKey(e)) {
        // The key that starts the editing is passed on to the editor, so the first typed character
        // is not lost.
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
        // Without Shift an existing selection collapses to its near end instead of moving the
        // caret by a character.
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
            // The start of the screen row, not of the output line.
            MoveCaret(rows.empty() ? m_index.Start(line) : rows.front().start, extend);
        }
        return;
    case Qt::Key_End:
        if (ctrl) {
            MoveCaret(int64_t(View().size()), extend);
        } else {
            const std::vector<Row> rows = LineRows(line, RowOfOffset(line, m_caret), 1);
            const int64_t end = rows.empty() ? LineEnd(line) : rows.front().end;
            // As in VerticalMove, the end of a wrapped row already belongs to the next one, so End
            // stops one character earlier.
            MoveCaret(end == LineEnd(line) ? end : PrevPosition(end), extend);
        }
        return;
    default:
        QAbstractScrollArea::keyPressEvent(e);
    }
}

void OutputPane::inputMethodEvent(QInputMethodEvent* e) {
    // An input method also sends events with no text at all, and these must not switch to the
    // editor.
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
    // The anchor was set by the press, so dragging moves the other end.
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
    // The first cell at or after the hit position; if it is no word character, the selection stays
    // as the clicks left it.
    size_t i = 0;
    while (i < cells.size() && cells[i].offset < at)
        ++i;
    if (i >= cells.size() || !word(cells[i].c))
        return;
    size_t a = i;
    size_t b = i;
    // Only this screen row's cells are looked at, so a word broken by the wrap is selected up to
    // the row's edge.
    while (a > 0 && cells[a - 1].visible && word(cells[a - 1].c))
        --a;
    while (b + 1 < cells.size() && cells[b + 1].visible && word(cells[b + 1].c))
        ++b;
    // Offsets are in bytes, so the end is the last cell's offset plus its encoded length, which
    // can exceed 1.
    SetSelection(cells[a].offset, cells[b].offset + cells[b].length);
}

void OutputPane::contextMenuEvent(QContextMenuEvent* e) {
    emit contextMenuRequested(e->globalPos());
}

void OutputPane::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    // The caret is drawn only with the focus, so gaining or losing it needs a repaint.
    viewport()->update();
}

void OutputPane::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}
