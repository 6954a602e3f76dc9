// The collected bytes of an output pane and their rows: appending, the
// encoding they are shown in, and the row count, kept on this thread for
// what streams in and on worker threads for large texts. The pane's text
// commands and editing are in OutputPaneText.cpp, its painting and input in
// OutputPaneInput.cpp.
#include "OutputPane.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <system_error>
#include <thread>

namespace {

// Below this size a relayout runs at once; above it on worker threads.
constexpr int64_t kSyncRelayoutBytes = 2 << 20;
// An append that leaves more than this unscanned is counted on a worker.
constexpr int64_t kSyncScanBytes = 4 << 20;
// Up to this size a new piece is taken to hold as many lines as bytes.
constexpr int64_t kUncountedPiece = 1 << 20;
// Output that streams in is drawn this often (ms), not at every chunk.
constexpr int kRepaintMs = 30;
// The automatic guess looks at no more than this.
constexpr int64_t kGuessBytes = 1 << 20;

bool IsStreamCharset(Charset c) {
    return c == Charset::Utf16Le || c == Charset::Utf16Be || c == Charset::Iso2022Jp;
}

} // namespace

// Counting rows of lines [firstLine, starts.size()) on worker threads. The
// bytes it reads were there when it started and never change.
struct OutputPane::CountJob {
    struct Part {
        int64_t firstLine = 0;
        std::vector<uint32_t> rows;
        std::unordered_map<int64_t, std::vector<Checkpoint>> checkpoints;
        ScanState state;
    };
    const char* data = nullptr;
    int64_t size = 0;
    std::vector<int64_t> starts; // every line start up to the snapshot
    int64_t firstLine = 0;
    ScanState start;
    QFont font;
    Charset charset = Charset::Utf8;
    int64_t width = 0;
    std::atomic<bool> cancel{false};
    std::atomic<bool> outOfMemory{false}; // the count stopped short
    std::vector<Part> parts;
    std::future<void> done;

    int64_t End(int64_t line) const {
        return ::LineEnd(std::string_view(data, size_t(size)), starts, line);
    }

    // Memory running out stops both parts; what they counted is kept.
    void Count(Part& part, int64_t lastLine) {
        try {
            CountLines(part, lastLine);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            cancel = true;
        }
    }

    void CountLines(Part& part, int64_t lastLine) {
        CharAdvances advances(font);
        const CharDecoder decoder(charset);
        const WrapContext ctx{data, &decoder, &advances, width};
        const int64_t total = int64_t(starts.size());
        for (int64_t line = part.firstLine; line < lastLine; ++line) {
            if (cancel.load(std::memory_order_relaxed))
                return;
            if (line != part.firstLine) {
                part.state = ScanState();
                part.state.pos = starts[size_t(line)];
            }
            part.state.pos = std::max(part.state.pos, starts[size_t(line)]);
            const bool complete = line + 1 < total;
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
            const int64_t rows =
                complete ? part.state.rows : RowsAsDrawnNow(ctx, part.state, End(line));
            part.rows.push_back(uint32_t(std::min<int64_t>(rows, UINT32_MAX)));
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
    m_editor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_editor, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { emit contextMenuRequested(m_editor->mapToGlobal(pos)); });
    m_rows.push_back(1);
    m_rowStart.push_back(0);
    m_repaint = new QTimer(this);
    m_repaint->setSingleShot(true);
    m_repaint->setInterval(kRepaintMs);
    connect(m_repaint, &QTimer::timeout, this, [this] {
        verticalScrollBar()->setUpdatesEnabled(true);
        viewport()->update();
    });
    changeEvent(nullptr);
}

OutputPane::~OutputPane() {
    CancelFind();
    StopCount();
}

// ---- bytes -----------------------------------------------------------------

std::string_view OutputPane::View() const {
    return m_transcoding ? m_converted.view() : m_bytes.view();
}

WrapContext OutputPane::Context() const {
    return {View().data(), m_decoder.get(), m_advances.get(), m_width};
}

void OutputPane::AppendBytes(std::string_view bytes) {
    if (bytes.empty())
        return;
    const bool follow = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    const int64_t old = int64_t(View().size());
    // Memory for the new lines first: when it runs out, the pane stays as it
    // was. A piece holds no more lines than bytes; only a large one is counted
    // (room that is reserved and never written costs no memory).
    const int64_t breaks =
        int64_t(bytes.size()) <= kUncountedPiece ? int64_t(bytes.size()) : CountLineBreaks(bytes);
    m_index.Reserve(breaks);
    const size_t lines = size_t(m_index.Count() + breaks);
    if (lines > m_rowStart.capacity())
        m_rowStart.reserve(std::max(lines, m_rowStart.capacity() * 2));
    if (lines > m_rows.capacity())
        m_rows.reserve(std::max(lines, m_rows.capacity() * 2));
    if (!m_bytes.Append(bytes))
        throw std::bad_alloc();
    if (m_encoding == PaneEncoding::Auto) {
        m_validator.Feed(bytes);
        // Looked for near the start only (with two bytes of overlap).
        if (!m_jis && old < kGuessBytes && !m_transcoding)
            m_jis = HasJisDesignation(Bytes().substr(size_t(std::max<int64_t>(0, old - 2))));
    }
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
        RebuildView();
    } else {
        if (m_transcoding) {
            std::string utf8;
            m_transcoder->Feed(bytes, utf8);
            m_converted.Append(utf8);
        }
        m_index.Append(View(), old);
        while (int64_t(m_rows.size()) < m_index.Count())
            SetRows(int64_t(m_rows.size()), 1);
        if (!m_job && int64_t(View().size()) - m_tail.pos > kSyncScanBytes)
            StartCount(m_tailLine, m_tail);
        else if (!m_job)
            ScanPending();
    }
    // The scroll bar is drawn with the new text, not at every piece.
    verticalScrollBar()->setUpdatesEnabled(false);
    UpdateScrollBar();
    if (follow)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    if (!m_repaint->isActive())
        m_repaint->start();
    emit textAppended();
}

void OutputPane::Clear() {
    CancelFind();
    m_highlight.reset();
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
    UpdateCharset();
    RebuildView();
    if (m_edited) {
        const bool focused = m_editor->hasFocus();
        m_edited = false;
        m_editor->clear();
        m_editor->hide();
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
    if (encoding == PaneEncoding::Auto) {
        m_validator.Reset();
        m_validator.Feed(Bytes());
        m_jis = HasJisDesignation(Bytes().substr(0, size_t(kGuessBytes)));
        m_guessedAt = 0;
    }
    const Charset before = m_charset;
    UpdateCharset();
    if (m_charset != before) {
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
    if (m_validator.Valid() && !m_jis) {
        m_charset = Charset::Utf8;
        return;
    }
    // Guess again while the text is small and has doubled since the last guess.
    const int64_t size = int64_t(Bytes().size());
    if (m_guessedAt == 0 || (m_guessedAt < kGuessBytes && size >= 2 * m_guessedAt)) {
        m_guess = GuessCharset(Bytes().substr(0, size_t(std::min(size, kGuessBytes))));
        m_guessedAt = size;
    }
    m_charset = m_guess;
}

// The shown text, its index and rows, rebuilt for the current charset.
void OutputPane::RebuildView() {
    CancelFind();
    m_highlight.reset();
    StopCount();
    ++m_generation;
    const bool transcoding = IsStreamCharset(m_charset);
    const bool reindex = transcoding || m_transcoding;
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
    m_rows.resize(size_t(m_index.Count()), 1);
    m_rowStart.resize(size_t(m_index.Count()), 0);
    for (int64_t i = 1; i < m_index.Count(); ++i)
        m_rowStart[size_t(i)] = m_rowStart[size_t(i - 1)] + m_rows[size_t(i - 1)];
    Relayout();
}

// ---- counting rows ---------------------------------------------------------

void OutputPane::SetRows(int64_t line, int64_t rows) {
    const uint32_t r = uint32_t(std::min<int64_t>(rows, UINT32_MAX));
    if (line == int64_t(m_rows.size())) {
        m_rowStart.push_back(m_rowStart.back() + m_rows.back());
        m_rows.push_back(r);
    } else {
        m_rows[size_t(line)] = r;
    }
}

// Rows of what arrived since the last scan, on this thread.
void OutputPane::ScanPending() {
    const WrapContext ctx = Context();
    const std::string_view view = View();
    const int64_t count = m_index.Count();
    const int64_t first = m_tailLine;
    for (int64_t line = first; line < count; ++line) {
        const bool complete = line + 1 < count;
        m_tail.pos = std::max(m_tail.pos, m_index.Start(line));
        const int64_t end = complete ? m_index.End(view, line) : int64_t(view.size());
        ScanLine(ctx, m_tail, end, complete, NoCell,
                 [&](int64_t offset, const TextStyle& style, int64_t row) {
                     if (row % kCheckpointRows == 0)
                         m_checkpoints[line].push_back({offset, style});
                     return true;
                 });
        SetRows(line, complete ? m_tail.rows : RowsAsDrawnNow(ctx, m_tail, end));
        if (complete) {
            m_tail = ScanState();
            m_tail.pos = m_index.Start(line + 1);
            m_tailLine = line + 1;
        }
    }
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
        StartCount(0, m_tail);
    } else {
        ScanPending();
        for (int64_t line = 1; line < int64_t(m_rowStart.size()); ++line)
            m_rowStart[size_t(line)] = m_rowStart[size_t(line - 1)] + m_rows[size_t(line - 1)];
    }
    UpdateScrollBar();
    viewport()->update();
}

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
    if (job->size - start.pos > (16 << 20) && lines - firstLine > 2) {
        const int64_t middle = start.pos + (job->size - start.pos) / 2;
        const auto it = std::upper_bound(job->starts.begin(), job->starts.end(), middle);
        split = std::clamp<int64_t>(int64_t(it - job->starts.begin()), firstLine + 1, lines - 1);
    }
    job->parts.resize(split < lines ? 2 : 1);
    job->parts[0].firstLine = firstLine;
    job->parts[0].state = start;
    if (split < lines) {
        job->parts[1].firstLine = split;
        job->parts[1].state.pos = job->starts[size_t(split)];
    }
    m_job = job;
    QPointer<OutputPane> self(this);
    CountJob* raw = job.get();
    job->done = std::async(std::launch::async, [raw, split, lines, self] {
        if (raw->parts.size() == 2) {
            std::thread first;
            try {
                first = std::thread([raw, split] { raw->Count(raw->parts[0], split); });
            } catch (const std::system_error&) {
                // No second thread to be had: this one counts both parts.
            }
            raw->Count(raw->parts[1], lines);
            if (first.joinable())
                first.join();
            else
                raw->Count(raw->parts[0], split);
        } else {
            raw->Count(raw->parts[0], lines);
        }
        // The pane ignores a result it no longer waits for.
        QMetaObject::invokeMethod(
            qApp,
            [self, raw] {
                if (self && self->m_job.get() == raw)
                    self->FinishCount();
            },
            Qt::QueuedConnection);
    });
}

void OutputPane::FinishCount() {
    if (!m_job)
        return;
    // A view that follows the end goes on following it once the rows are known.
    const bool follow = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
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
        for (size_t i = 0; i < part.rows.size(); ++i)
            m_rows[size_t(part.firstLine) + i] = part.rows[i];
        for (auto& [line, marks] : part.checkpoints)
            m_checkpoints[line] = std::move(marks);
    }
    m_tailLine = int64_t(job->starts.size()) - 1;
    if (job->outOfMemory) {
        // Lines left uncounted keep the rows they had (one for new output);
        // counting goes on from the last line as more comes.
        m_tail = ScanState();
        m_tail.pos = job->starts.back();
    } else {
        m_tail = job->parts.back().state;
    }
    for (int64_t line = std::max<int64_t>(1, job->firstLine); line < int64_t(m_rowStart.size());
         ++line)
        m_rowStart[size_t(line)] = m_rowStart[size_t(line - 1)] + m_rows[size_t(line - 1)];
    // What arrived meanwhile.
    if (job->outOfMemory)
        emit outOfMemory();
    else if (int64_t(View().size()) - m_tail.pos > kSyncScanBytes)
        StartCount(m_tailLine, m_tail);
    else
        ScanPending();
    UpdateScrollBar();
    if (follow)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
    if (!m_job)
        emit countChanged(ScreenLineCount());
}

void OutputPane::StopCount() {
    if (!m_job)
        return;
    m_job->cancel = true;
    m_job->done.wait();
    m_job.reset();
}

int64_t OutputPane::WaitForCount() {
    while (m_job)
        FinishCount();
    return ScreenLineCount();
}

int64_t OutputPane::TotalRows() const {
    return m_rowStart.back() + m_rows.back();
}

int64_t OutputPane::ScreenLineCount() const {
    // The empty last line (text that ends with a line break, or no text) is
    // not a screen line.
    const int64_t last = m_index.Count() - 1;
    const bool emptyLast = m_index.Start(last) == int64_t(View().size());
    return TotalRows() - (emptyLast ? 1 : 0);
}
