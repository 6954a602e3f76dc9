// The collected bytes of an output pane and their rows: appending, the
// encoding they are shown in, and the row count, kept on this thread for
// what streams in and on worker threads for large texts. The pane's text
// commands and editing are in OutputPaneText.cpp, its painting and input in
// OutputPaneInput.cpp.
#include "OutputPane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <system_error>
#include <thread>

namespace {

// Below this size a relayout runs at once; above it on worker threads.
constexpr int64_t kSyncRelayoutBytes = 2 << 20;
// An append that leaves more than this unscanned is counted on a worker.
constexpr int64_t kSyncScanBytes = 4 << 20;
// Up to this size a new piece is taken to hold as many lines as bytes.
constexpr int64_t kUncountedPiece = 1 << 20;
// Rows are counted on this thread this many bytes at a time, for no longer
// than this (ms) in one turn of the window (text far from ASCII takes about
// 30 ns a byte).
constexpr int64_t kScanStep = 256 << 10;
constexpr int kScanBudgetMs = 8;
// Up to this size every character new to the font is measured on this
// thread at once; beyond it within the budget above.
constexpr int64_t kMeasureFreelyBytes = 64 << 10;
// Output that streams in is drawn this often (ms), not at every chunk.
constexpr int kRepaintMs = 30;
// Clearing more than this gives the heap's free memory back to the system.
constexpr int64_t kTrimBytes = 8 << 20;
// The automatic guess looks at no more than this.
constexpr int64_t kGuessBytes = 1 << 20;
// A guess over more than this runs on a worker (it takes up to about
// 100 ms for 1 MiB of bytes that are no text).
constexpr int64_t kSyncGuessBytes = 16 << 10;
#ifdef KELVANE_HAVE_UCHARDET
constexpr bool kGuessOnWorker = true;
#else
// Without a detector the guess is the locale's charset: nothing to wait for.
constexpr bool kGuessOnWorker = false;
#endif

bool IsStreamCharset(Charset c) {
    return c == Charset::Utf16Le || c == Charset::Utf16Be || c == Charset::Iso2022Jp;
}

} // namespace

// Counting rows on worker threads, from a point of the count to the end of
// a snapshot. The bytes it reads were there when it started and never change.
struct OutputPane::CountJob {
    struct Part {
        RowIndex rows;
        int64_t end = 0;
    };
    ByteWindow bytes; // copied by each worker: a window is one thread's
    int64_t size = 0;
    bool fromStart = false;
    QFont font;
    Charset charset = Charset::Utf8;
    int64_t width = 0;
    std::atomic<bool> cancel{false};
    std::atomic<bool> outOfMemory{false}; // the count stopped short
    std::vector<Part> parts;              // the second from a line start
    std::future<void> done;

    // Memory running out stops both parts; what they counted is kept.
    void Count(Part& part) {
        try {
            CharAdvances advances(font);
            const CharDecoder decoder(charset);
            ByteWindow window = bytes;
            WrapContext ctx{window.Base(0, 0), &decoder, &advances, width};
            if (window.InFile())
                ctx.bytes = &window;
            std::unique_ptr<PairAdvances> pairs;
            if (charset == Charset::ShiftJis || charset == Charset::EucJp) {
                pairs = std::make_unique<PairAdvances>(charset);
                ctx.pairs = pairs.get();
            }
            // A step at a time, so that a stop is seen soon.
            for (;;) {
                if (cancel.load(std::memory_order_relaxed))
                    return;
                const int64_t to = std::min(part.end, part.rows.Tail().st.pos + (1 << 20));
                part.rows.Append(ctx, to);
                if (to >= part.end)
                    return;
            }
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            cancel = true;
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

ByteWindow& OutputPane::Window() const {
    if (m_window.Source() != Shown().Source())
        m_window = Shown().Window();
    return m_window;
}

const char* OutputPane::ShownBase(int64_t from, int64_t to) const {
    const char* base = Window().Base(from, to);
    if (!base && to > from)
        throw std::bad_alloc();
    return base;
}

WrapContext OutputPane::Context() const {
    ByteWindow& window = Window();
    // Bytes in memory are read in place; a file through the window.
    if (!window.InFile())
        return {window.Base(0, 0), m_decoder.get(), m_advances.get(), m_width};
    return {nullptr, m_decoder.get(), m_advances.get(), m_width, &window};
}

void OutputPane::AppendBytes(std::string_view bytes) {
    if (bytes.empty())
        return;
    const bool follow = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    const int64_t old = ShownSize();
    if (!m_bytes.Append(bytes))
        throw std::bad_alloc(); // no memory, or the temporary file cannot take more
    if (m_encoding == PaneEncoding::Auto) {
        m_validator.Feed(bytes);
        // Looked for near the start only (with two bytes of overlap).
        if (!m_jis && old < kGuessBytes && !m_transcoding) {
            ByteWindow w = m_bytes.Window();
            m_jis = HasJisDesignation(w.Span(std::max<int64_t>(0, old - 2), m_bytes.size()));
        }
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
            if (!m_converted.Append(utf8))
                throw std::bad_alloc();
        }
        m_index.Append(Window(), ShownSize());
        CountArrived();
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
    m_tints.clear();
    [[maybe_unused]] const bool large = ShownSize() > kTrimBytes;
    StopCount();
    m_bytes.Clear();
    m_converted.Clear();
    m_window = ByteWindow(); // it may keep the memory
    m_transcoder.reset();
    m_index.Clear();
    m_rowIndex.Clear();
    m_countStopped = false;
    m_validator.Reset();
    m_jis = false;
    m_guessedAt = 0;
    m_guess = Charset::Utf8;
    m_guessing = false;
    ++m_guessTicket; // a guess still running is for the old bytes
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
#ifdef __GLIBC__
    // What large output took from the heap goes back to the system, not
    // only to the allocator's free lists.
    if (large)
        malloc_trim(0);
#endif
}

// ---- encoding --------------------------------------------------------------

void OutputPane::SetEncoding(PaneEncoding encoding) {
    if (encoding == m_encoding)
        return;
    m_encoding = encoding;
    if (encoding == PaneEncoding::Auto) {
        m_validator.Reset();
        m_bytes.Read(0, m_bytes.size(),
                     [this](std::string_view piece) { m_validator.Feed(piece); });
        ByteWindow w = m_bytes.Window();
        m_jis = HasJisDesignation(w.Span(0, std::min(m_bytes.size(), kGuessBytes)));
        m_guessedAt = 0;
        m_guessing = false;
        ++m_guessTicket;
    }
    const Charset before = m_charset;
    UpdateCharset();
    ShowCharsetChange(before);
    viewport()->update();
}

void OutputPane::ShowCharsetChange(Charset before) {
    if (m_charset == before)
        return;
    const int64_t top = TopRow();
    const LinePos pos = RowToLine(top);
    RebuildView();
    // The same output line stays on top (the line count changes only when
    // the text is shown through its UTF-8 form or no longer is).
    const int64_t line = std::min<int64_t>(pos.line, m_index.Count() - 1);
    verticalScrollBar()->setValue(int(RowOfLine(line) + pos.row));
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
    // Guess again while the text is small and has doubled since the last
    // guess. A large sample is guessed on a worker; meanwhile the text is
    // shown as the last guess had it (UTF-8 before the first).
    const int64_t size = m_bytes.size();
    if (!m_guessing &&
        (m_guessedAt == 0 || (m_guessedAt < kGuessBytes && size >= 2 * m_guessedAt))) {
        ByteWindow w = m_bytes.Window();
        const std::string_view sample = w.Span(0, std::min(size, kGuessBytes));
        m_firstGuess = m_guessedAt == 0;
        if (!kGuessOnWorker || int64_t(sample.size()) <= kSyncGuessBytes)
            m_guess = GuessCharset(sample);
        else
            StartGuess(std::string(sample));
        m_guessedAt = size;
    }
    m_charset = m_guess;
}

void OutputPane::StartGuess(std::string sample) {
    m_guessing = true;
    const uint64_t ticket = ++m_guessTicket;
    QPointer<OutputPane> self(this);
    QThreadPool::globalInstance()->start([self, ticket, sample = std::move(sample)] {
        const Charset guess = GuessCharset(sample);
        QMetaObject::invokeMethod(
            qApp,
            [self, ticket, guess] {
                if (self)
                    self->TakeGuess(ticket, guess);
            },
            Qt::QueuedConnection);
    });
}

void OutputPane::TakeGuess(uint64_t ticket, Charset guess) {
    if (ticket != m_guessTicket)
        return; // asked for bytes that are gone, or for another encoding
    m_guessing = false;
    m_guess = guess;
    if (m_encoding != PaneEncoding::Auto)
        return;
    const Charset before = m_charset;
    UpdateCharset(); // takes the guess, or asks again for what came meanwhile
    ShowCharsetChange(before);
    CountArrived(); // what waited for the first guess, when it kept the charset
    UpdateScrollBar();
    viewport()->update();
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
            // A form that cannot be kept whole (no memory, a full disk)
            // shows as far as it goes.
            bool full = false;
            m_bytes.Read(0, m_bytes.size(), [&](std::string_view piece) {
                utf8.clear();
                m_transcoder->Feed(piece, utf8);
                full = full || !m_converted.Append(utf8); // nothing after a gap
            });
        }
        m_index.Clear();
        m_index.Append(Window(), ShownSize());
        m_rowIndex.Clear(); // it points into the other form of the text
        m_caret = m_anchor = 0;
    } else {
        m_index.Append(Window(), ShownSize()); // nothing new unless bytes came
    }
    Relayout();
}

// ---- counting rows ---------------------------------------------------------

void OutputPane::CountArrived() {
    if (m_job || m_countStopped) {
        // counted when the workers are done
    } else if (m_guessing && m_firstGuess && m_encoding == PaneEncoding::Auto) {
        // counted once the charset is known: the guess is quick, a count of
        // a large text as the wrong charset is not
    } else if (ShownSize() - m_rowIndex.Tail().st.pos > kSyncScanBytes) {
        StartCount(m_rowIndex.Tail(), false);
    } else {
        ScanPending();
    }
}

// Rows of what arrived since the last count, on this thread a step at a
// time; what takes longer than a turn of the window may is counted on workers.
void OutputPane::ScanPending() {
    const int64_t size = ShownSize();
    QElapsedTimer spent;
    spent.start();
    // Characters new to the font are measured within the same budget (text
    // of many scripts meets thousands, a tenth of a millisecond each); past
    // it the workers measure them. A small text is counted here whole.
    struct Budget {
        CharAdvances& advances;
        Budget(CharAdvances& a, bool bounded) : advances(a) {
            if (bounded)
                advances.MeasureUntil(std::chrono::steady_clock::now() +
                                      std::chrono::milliseconds(kScanBudgetMs));
        }
        ~Budget() { advances.MeasureUntil(std::chrono::steady_clock::time_point::max()); }
    } budget(*m_advances, size > kMeasureFreelyBytes);
    for (;;) {
        const int64_t to = std::min(size, m_rowIndex.Tail().st.pos + kScanStep);
        m_rowIndex.Append(Context(), to);
        if (to >= size && !m_advances->Missed())
            return;
        if (m_advances->Missed() || spent.elapsed() >= kScanBudgetMs) {
            StartCount(m_rowIndex.Tail(), false);
            return;
        }
    }
}

// Every row counted again (width, font or charset changed).
void OutputPane::Relayout() {
    StopCount();
    m_countStopped = false;
    // A large text is counted on workers; until they are done, painting uses
    // the rows counted before (at worst a character off after a charset
    // change).
    if (ShownSize() > kSyncRelayoutBytes) {
        StartCount(RowPoint(), true);
    } else {
        m_rowIndex.Clear();
        ScanPending();
    }
    UpdateScrollBar();
    viewport()->update();
}

void OutputPane::StartCount(const RowPoint& from, bool fromStart) {
    auto job = std::make_shared<CountJob>();
    job->bytes = Window();
    job->size = ShownSize();
    job->fromStart = fromStart;
    job->font = font();
    job->charset = m_decoder->charset();
    job->width = m_width;
    // Two workers for a large text, the second from a line start near its middle.
    int64_t split = job->size;
    if (job->size - from.st.pos > (16 << 20)) {
        const int64_t line = m_index.LineOf(from.st.pos + (job->size - from.st.pos) / 2) + 1;
        if (line > from.line && line < m_index.Count() && m_index.Start(line) < job->size)
            split = m_index.Start(line);
        if (split < job->size) {
            RowPoint second;
            second.line = line;
            second.lineStart = second.st.pos = split;
            job->parts.resize(2);
            job->parts[1].rows.Continue(second);
            job->parts[1].end = job->size;
        }
    }
    job->parts.resize(std::max<size_t>(1, job->parts.size()));
    job->parts[0].rows.Continue(from);
    job->parts[0].end = split;
    m_job = job;
    QPointer<OutputPane> self(this);
    CountJob* raw = job.get();
    job->done = std::async(std::launch::async, [raw, self] {
        if (raw->parts.size() == 2) {
            std::thread first;
            try {
                first = std::thread([raw] { raw->Count(raw->parts[0]); });
            } catch (const std::system_error&) {
                // No second thread to be had: this one counts both parts.
            }
            raw->Count(raw->parts[1]);
            if (first.joinable())
                first.join();
            else
                raw->Count(raw->parts[0]);
        } else {
            raw->Count(raw->parts[0]);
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
    CountJob::Part& first = job->parts.front();
    const bool firstDone = first.rows.Tail().st.pos >= first.end;
    if (job->fromStart)
        m_rowIndex = std::move(first.rows);
    else
        m_rowIndex.Adopt(std::move(first.rows));
    if (job->parts.size() == 2 && firstDone)
        m_rowIndex.Adopt(std::move(job->parts[1].rows));
    const bool ranOut = job->outOfMemory;
    job.reset(); // its copies go at once
    if (ranOut) {
        // Lines left uncounted are a row each, and the count is short until
        // the next relayout; the bytes are all kept.
        m_countStopped = true;
        emit outOfMemory();
    } else if (ShownSize() - m_rowIndex.Tail().st.pos > kSyncScanBytes) {
        StartCount(m_rowIndex.Tail(), false); // what arrived meanwhile
    } else {
        ScanPending();
    }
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

int64_t OutputPane::Uncounted() const {
    return std::max<int64_t>(0, m_index.Count() - 1 - m_rowIndex.Tail().line);
}

int64_t OutputPane::TotalRows() const {
    return m_rowIndex.Rows() + Uncounted();
}

int64_t OutputPane::RowOfLine(int64_t line) const {
    const int64_t tail = m_rowIndex.Tail().line;
    if (line <= tail)
        return m_rowIndex.RowOfLine(Context(), ShownSize(), line);
    return m_rowIndex.Rows() + (line - tail - 1);
}

int64_t OutputPane::RowsOfLine(int64_t line) const {
    const int64_t next = line + 1 < m_index.Count() ? RowOfLine(line + 1) : TotalRows();
    return std::max<int64_t>(1, next - RowOfLine(line));
}

int64_t OutputPane::ScreenLineCount() const {
    // The empty last line (text that ends with a line break, or no text) is
    // not a screen line.
    const int64_t last = m_index.Count() - 1;
    const bool emptyLast = m_index.Start(last) == ShownSize();
    return TotalRows() - (emptyLast ? 1 : 0);
}
