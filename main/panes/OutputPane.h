// A result pane of our own over the collected bytes: a line index grows as
// output arrives, and only the rows on screen are decoded and laid out. The
// first editing action turns the pane into a QPlainTextEdit holding its text.
// OutputPane.cpp keeps the bytes, their encoding and their rows;
// OutputPaneText.cpp lays rows out and serves the text commands, editing and
// saving; OutputPaneInput.cpp paints and takes keys and the mouse;
// OutputPaneFind.cpp runs find next on a worker (PaneSearch).
// This header and OutputPane.cpp pass 600 lines together: the header
// declares the whole widget for all four files, whose concerns share one
// state (bytes, rows, caret, selection, edited document) that classes of
// their own would only pass around.
#pragma once

#include "LineIndex.h"
#include "PaneCodec.h"
#include "PaneLayout.h"
#include "PaneSearch.h"
#include "ResultFile.h"
#include "RowIndex.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string_view>
#include <vector>

class QPlainTextEdit;
class QTimer;

class OutputPane final : public QAbstractScrollArea {
    Q_OBJECT
    // Tab moves the focus instead of typing a tab.
    Q_PROPERTY(bool tabChangesFocus READ TabChangesFocus WRITE SetTabChangesFocus)
public:
    explicit OutputPane(QWidget* parent = nullptr);
    ~OutputPane() override;

    // ---- bytes
    void AppendBytes(std::string_view bytes);
    void Clear();
    // Exactly the bytes appended since the last Clear (a copy: for small
    // outputs and checks; saving streams them).
    std::string Bytes() const { return m_bytes.ToString(); }
    // Hands f the collected bytes [from, to) a stretch at a time (they may be in a file).
    void ReadBytes(int64_t from, int64_t to, const std::function<void(std::string_view)>& f) const {
        m_bytes.Read(from, to, f);
    }
    int64_t ByteCount() const { return m_bytes.size(); }
    // The bytes went to a temporary file (past what memory keeps).
    bool InFile() const { return m_bytes.InFile(); }
    // So much of the file's bytes waits for the disk that no more should be
    // taken until it is written.
    bool WriteBacklogged() const { return m_bytes.Backlogged() || m_converted.Backlogged(); }

    // ---- tints: stretches of the text drawn in a colour of their own where
    // no colour escape sets one (offsets as for the caret; appended in order,
    // dropped by Clear)
    void TintBytes(int64_t start, int64_t end, QRgb colour);
    // The tint at offset, or TextStyle::kDefault.
    QRgb TintAt(int64_t offset) const;

    // ---- encoding
    void SetEncoding(PaneEncoding encoding);
    PaneEncoding Encoding() const { return m_encoding; }
    // What the bytes are decoded as now (the guess when automatic).
    Charset EffectiveCharset() const { return m_charset; }

    // ---- screen lines (rows)
    // Rows of the whole text at the current width and font, an empty last
    // line not counted. Exact unless IsCounting().
    int64_t ScreenLineCount() const;
    bool IsCounting() const { return bool(m_job); }
    // Waits for a count running on worker threads and returns the count.
    int64_t WaitForCount();
    // Every row as printing lists them (tabs kept, escapes left out).
    QStringList ScreenLines() const;

    // A row as the paint code draws it: its text and its style runs.
    struct StyleRun {
        int start;
        int length;
        TextStyle style;
    };
    struct DrawnRow {
        QString text;
        QList<StyleRun> runs;
    };
    // Rows [first, first + count) of the whole text, laid out by the code that
    // paints them (first counts rows from the top of the text).
    QList<DrawnRow> LayOutRows(int64_t first, int64_t count) const;
    // Rows that the paint code produces for the whole text, walking it row by
    // row as scrolling does (for checks of the count).
    int64_t CountRowsAsDrawn() const;
    int RowHeight() const { return m_rowHeight; }
    int64_t TopRow() const;

    // ---- caret and selection: byte offsets into the shown text (the
    // collected bytes, or their UTF-8 form for UTF-16 and ISO-2022-JP)
    int64_t CaretPosition() const { return m_caret; }
    int64_t SelectionStart() const { return std::min(m_caret, m_anchor); }
    int64_t SelectionEnd() const { return std::max(m_caret, m_anchor); }
    bool HasSelection() const;
    void SetSelection(int64_t anchor, int64_t caret);
    QString SelectedText() const;
    // The row that holds the caret (the start of the selection), and the
    // whole output line that holds it.
    QString CaretScreenLine() const;
    QString CaretOutputLine() const;
    // Find next from one character after the selection start to the end,
    // ignoring case, no wrap; a match is selected and scrolled into view. It
    // runs on a worker: a search that ends within a few milliseconds gives
    // its outcome at once; a longer one gives Running, reports findProgress
    // from half a second on and ends with findFinished. The matches of the
    // last search are highlighted in the rows on screen.
    enum class FindOutcome { Found, NotFound, Running };
    FindOutcome StartFind(const QString& needle);
    // The same, waiting for the end.
    bool FindNext(const QString& needle);
    bool IsFinding() const { return bool(m_find); }
    // Stops a running search (the selection stays as it was).
    void CancelFind();
    // Scrolls so that offset is on screen.
    void EnsureVisible(int64_t offset);

    // ---- output lines: the real lines of the text (the document's blocks
    // once edited), as tag jump and stepping through messages read them
    int64_t LineCount() const;
    QString OutputLine(int64_t line) const;
    // The line that holds the caret (the start of the selection).
    int64_t CaretLine() const;
    // The caret stands at the very start with nothing selected.
    bool CaretAtStart() const;
    // The line under a point given in global coordinates.
    int64_t LineAt(const QPoint& globalPos) const;
    // Selects the whole line and scrolls it into view.
    void SelectLine(int64_t line);
    // The selection shrinks to a caret at its start.
    void CollapseSelection();

    bool TabChangesFocus() const { return m_tabChangesFocus; }
    void SetTabChangesFocus(bool on);

    // ---- editing
    bool IsEdited() const { return m_edited; }
    bool CanUndo() const;
    QPlainTextEdit* Editor() const { return m_editor; }
    // Turns the pane into the editable document (once).
    void BeginEditing();
    // Hands what Save writes to sink, piece by piece (no copy of the whole):
    // an unedited pane's collected bytes; an edited pane's text encoded line
    // by line in its encoding, where lines left as they were keep their
    // collected bytes (invalid sequences, NULs and escapes included) and every
    // line keeps the line break it had (a new line gets LF). Under CrLf every
    // line break is CR LF. A character the encoding cannot hold: false, error
    // names it, and the pieces before it have been handed over.
    bool WriteSaveBytes(const kelvane::ContentSink& sink, kelvane::SavedBreaks breaks,
                        QString* error) const;

public slots:
    void copy();
    void selectAll();
    void undo();
    void cut();
    void paste();

signals:
    void contextMenuRequested(const QPoint& globalPos);
    // The count is final (after a width, font or encoding change, or a
    // large append counted on worker threads).
    void countChanged(int64_t rows);
    // Memory ran out while rows were counted on workers: lines left
    // uncounted keep the rows they had (one for new output) and the count is
    // short; the bytes are all kept.
    void outOfMemory();
    // For assistive technology (PaneAccessible): bytes were appended; the
    // caret or the selection moved.
    void textAppended();
    void caretMoved();
    // A search that did not end at once: how far it is, and its end (not
    // after CancelFind).
    void findProgress(int percent);
    void findFinished(bool found);
    // A running search was stopped (CancelFind, or the text it searched
    // was cleared or decoded anew).
    void findCancelled();
    // Editing was asked for a text too large to edit: the pane stays as it is.
    void editRefused();
    // Copying was asked for a selection too large for the clipboard: nothing
    // was copied.
    void copyRefused();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    // Tab types a tab (and so starts editing) unless tabChangesFocus is set.
    bool focusNextPrevChild(bool next) override {
        return m_tabChangesFocus && QAbstractScrollArea::focusNextPrevChild(next);
    }

private:
    friend class PaneAccessible; // reads the shown text by lines and rows

    struct Row {
        int64_t line;
        int64_t start; // first byte
        int64_t end;   // the next row's first byte, or the line's end
        std::vector<Cell> cells;
    };
    struct CountJob;
    struct LinePos {
        int64_t line;
        int64_t row;
    };

    // The shown text: the collected bytes, or their UTF-8 form.
    const ByteStore& Shown() const { return m_transcoding ? m_converted : m_bytes; }
    int64_t ShownSize() const { return Shown().size(); }
    // This thread's window over the shown text, and the text by offset,
    // readable over [from, to) until the next call.
    ByteWindow& Window() const;
    const char* ShownBase(int64_t from, int64_t to) const;
    WrapContext Context() const;
    int64_t LineEnd(int64_t line) const { return m_index.End(line); }
    // Rows [first, first + count) of one line.
    std::vector<Row> LineRows(int64_t line, int64_t first, int64_t count) const;
    int64_t RowOfOffset(int64_t line, int64_t offset) const;
    LinePos RowToLine(int64_t row) const;
    // Rows before line, and the rows of line.
    int64_t RowOfLine(int64_t line) const;
    int64_t RowsOfLine(int64_t line) const;
    // Lines after the counted ones (new output while a count runs on
    // workers), taken as a row each until they are counted.
    int64_t Uncounted() const;
    int64_t TotalRows() const;
    int VisibleRows() const;
    DrawnRow Drawn(const Row& row) const;
    // Visible text of line between from and to; *units gets the length of
    // the text before `mark` when given.
    QString LineText(int64_t line, int64_t from, int64_t to, int64_t mark = -1,
                     qsizetype* units = nullptr) const;
    int64_t OffsetOfUnit(int64_t line, int64_t from, qsizetype unit) const;
    int64_t HitTest(const QPoint& pos) const;
    int64_t Margin() const { return 4; }

    // Rows of what arrived, counted here or on workers (or later).
    void CountArrived();
    void ScanPending();
    void Relayout();
    // Counts on workers from `from` (the start of the text when fromStart,
    // replacing the rows counted so far when done).
    void StartCount(const RowPoint& from, bool fromStart);
    void FinishCount();
    void StopCount();
    void UpdateScrollBar();
    void UpdateCharset();
    // A guess of the charset over a large sample, on a worker; TakeGuess
    // receives it on this thread.
    void StartGuess(std::string sample);
    void TakeGuess(uint64_t ticket, Charset guess);
    // The view rebuilt for a charset that changed from `before`, the same
    // output line kept on top.
    void ShowCharsetChange(Charset before);
    void RebuildView();
    void MoveCaret(int64_t offset, bool extend);
    int64_t PrevPosition(int64_t offset) const;
    int64_t NextPosition(int64_t offset) const;
    int64_t VerticalMove(int64_t offset, int64_t rows) const;
    bool IsEditingKey(const QKeyEvent* event) const;
    bool HasHiddenBytes(int64_t line) const;
    bool FindInEditor(const QString& needle);
    void PollFind();
    bool FinishFind();

    ByteStore m_bytes;     // what arrived, unchanged
    ByteStore m_converted; // UTF-8 form when the charset is a stream charset
    mutable ByteWindow m_window;
    bool m_transcoding = false;
    std::unique_ptr<StreamTranscoder> m_transcoder;
    LineIndex m_index;           // lines of View()
    RowIndex m_rowIndex;         // their rows at the current width and font
    bool m_countStopped = false; // memory ran out while counting

    PaneEncoding m_encoding = PaneEncoding::Auto;
    Charset m_charset = Charset::Utf8;
    std::unique_ptr<CharDecoder> m_decoder;
    Utf8Validator m_validator;
    bool m_jis = false;      // an ISO-2022-JP switch seen near the start
    int64_t m_guessedAt = 0; // bytes seen when the charset was last guessed
    Charset m_guess = Charset::Utf8;
    bool m_guessing = false;    // a guess runs on a worker
    bool m_firstGuess = false;  // the last guess asked for was the first of the bytes
    uint64_t m_guessTicket = 0; // the guess asked for last

    mutable std::unique_ptr<CharAdvances> m_advances;
    std::unique_ptr<CharGlyphs> m_glyphs;
    QFont m_backslashFont; // draws \ where the pane's font has a yen sign there
    int m_rowHeight = 1;
    int m_ascent = 0;
    int64_t m_width = 0;

    std::shared_ptr<CountJob> m_job;

    int64_t m_caret = 0;
    int64_t m_anchor = 0;

    // Changes whenever the shown text is replaced (cleared, decoded anew).
    uint64_t m_generation = 0;
    bool m_edited = false;
    bool m_tabChangesFocus = false;
    QPlainTextEdit* m_editor = nullptr;
    QTimer* m_repaint = nullptr; // new output is drawn at most this often

    std::unique_ptr<PaneSearchJob> m_find;          // the running search
    std::shared_ptr<const PaneMatcher> m_highlight; // the last search's, drawn
    struct Tint {
        int64_t start;
        int64_t end;
        QRgb colour;
    };
    std::vector<Tint> m_tints; // by start, not overlapping
    QTimer* m_findPoll = nullptr;
    int64_t m_findStarted = 0; // ms, steady clock
};
