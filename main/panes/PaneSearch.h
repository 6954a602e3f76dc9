// Find in an unedited result pane, over its bytes: the search text encoded in
// the pane's charset with every case variant of each of its characters,
// candidates found by scanning for one or two rare bytes (64 at a time with
// AVX2, else 16), and matches that begin and end on character boundaries.
// The pane shows a line without its escape sequences and control
// characters, and find sees it as shown. Lines that hold such bytes are
// scanned as bytes too, each match checked to lie outside escape sequences,
// up to one where a match may run across hidden bytes (they follow a byte
// that may end a character of the needle): from there their shown bytes are
// copied together and scanned. A line that lacks a byte that every match
// holds is passed over. Only a line longer than 4 MB or than a window, a
// charset whose double-byte characters may be hidden, or a needle with
// U+FFFD is searched character by character.
// PaneSearchJob runs one search on a worker thread.
// This header and PaneSearch.cpp pass 600 lines together: the forms of the
// search text, the choice of rare bytes, the boundary rule and the search as
// shown are one matcher, held to one reference test and one fuzz target.
#pragma once

#include "AnsiSgr.h"
#include "ByteStore.h"
#include "PaneCodec.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Where a match lies in the shown text: [start, end) in bytes.
struct ByteMatch {
    int64_t start;
    int64_t end;
    bool operator==(const ByteMatch&) const = default;
};

// What a running search reports and obeys: the bytes searched so far, and a
// request to stop.
struct SearchControl {
    std::atomic<int64_t> done{0};
    std::atomic<bool> cancel{false};
};

class PaneMatcher {
public:
    // Where the search as shown stands in a line: its escape state and the
    // needle's characters matched so far (where they begin, as offsets from
    // the origin of the Carry that holds it).
    struct ShownState {
        EscapeFilter escape;
        TextStyle style;
        size_t matched = 0;
        uint64_t count = 0;
        std::vector<int64_t> starts;
    };
    // A search of text that is a window of longer bytes, whose last line may
    // go on past the window: where the next window is to begin and how the
    // search stands there. The next window begins at a character boundary
    // in that line; a match found in a window is whole.
    struct Carry {
        int64_t origin = 0;  // in: where the window begins in the bytes
        bool goesOn = false; // in: the window ends inside its last line
        int64_t resume = -1; // out: where the next window is to begin, from the window's start
        bool shown = false;  // in and out: the line is searched as shown from there, in state
        ShownState state;
    };

    // needle as the user typed it; charset is what the pane's shown bytes are
    // in (UTF-8, Shift_JIS or EUC-JP).
    PaneMatcher(std::u32string_view needle, Charset charset);

    // False when nothing can match: an empty needle, or one that holds a
    // character the pane never shows (a line break, a control character, a
    // character the charset cannot hold).
    bool CanMatch() const { return !m_never; }

    // Find next: the first match in text that begins after the first shown
    // character at or after caret, in the caret's line or any line after it,
    // ignoring letter case. Nothing when there is none or control asked to
    // stop (control->cancel tells which).
    std::optional<ByteMatch> FindNext(std::string_view text, int64_t caret,
                                      SearchControl* control = nullptr) const;
    // The first match in text from lineStart (a line start, or where carry
    // says the search stands) on that begins at or after minStart;
    // control->done counts from doneBase + lineStart. A match may begin
    // before the text when carry held part of it.
    std::optional<ByteMatch> FindFrom(std::string_view text, int64_t lineStart, int64_t minStart,
                                      SearchControl* control, int64_t doneBase,
                                      Carry* carry = nullptr) const;
    // Where the search begins for find next from caret in text whose
    // escape state at lineStart is escape: after the first shown character
    // at or after caret in its line (or the line's end).
    int64_t StartAfterCaret(std::string_view text, int64_t lineStart, int64_t caret,
                            const EscapeFilter& escape = EscapeFilter()) const;

    // Every match that begins in [from, to), from a line start or a row start
    // (outside escape sequences); matches may run up to `to` plus the
    // needle's length. For highlighting the rows on screen.
    std::vector<ByteMatch> FindAll(std::string_view text, int64_t from, int64_t to) const;

    // The longest byte form a match may have.
    int64_t MaxMatchBytes() const { return m_maxBytes; }
    // The bytes of the character at pos (a character boundary) in text.
    int64_t CharLength(std::string_view text, int64_t pos) const;

private:
    struct Anchor {
        int64_t offset = 0; // from the match start
        std::vector<unsigned char> bytes;
    };
    struct Anchors {
        Anchor first;
        std::optional<Anchor> second;
    };
    struct Boundary {
        int64_t known = 0; // a character boundary at or before the next candidate
    };
    // The shown bytes of whole lines, copied so that the byte scan finds the
    // matches across the hidden bytes between their characters.
    struct ShownCopy;
    struct CopyShownStep;
    // The first hidden byte that a match may run across: one after a byte
    // that may end a character of the needle but its last.
    struct StraddleStep;

    static std::vector<unsigned char>
    ChooseRequired(const std::vector<std::vector<std::string>>& forms);
    static Anchors ChooseAnchors(const std::vector<std::vector<std::string>>& forms);
    // First match by the byte scan beginning in [from, to), at or after
    // minStart; the bytes before `to` in each line searched hold no hidden
    // characters.
    // others: whether forms of other lengths than their characters' own lie
    // near, when known.
    std::optional<ByteMatch> ScanClean(std::string_view text, int64_t from, int64_t to,
                                       int64_t minStart, Boundary& boundary,
                                       std::optional<bool> others = std::nullopt) const;
    // The match at start by the byte forms, or nothing.
    std::optional<ByteMatch> MatchAt(std::string_view text, int64_t start) const;
    int64_t SyncPoint(std::string_view text, int64_t pos, int64_t known) const;
    bool IsBoundary(std::string_view text, int64_t pos, Boundary& boundary) const;
    // Character by character over the shown text of the line [lineStart,
    // lineEnd) from state (offsets in it from origin): the first match at or
    // after minStart, or every match when all. When the line goes on past
    // lineEnd it stops short of a character that may be cut there, at
    // *stopped.
    std::optional<ByteMatch> ScanShown(std::string_view text, int64_t lineStart, int64_t lineEnd,
                                       int64_t minStart, std::vector<ByteMatch>* all,
                                       const SearchControl* control, ShownState& state,
                                       int64_t origin = 0, bool goesOn = false,
                                       int64_t* stopped = nullptr) const;
    // A character boundary at or before pos, from a known one.
    int64_t BoundaryBefore(std::string_view text, int64_t pos, int64_t known) const;
    // The first byte in [from, to) that may hold or begin a hidden character.
    int64_t FirstHidden(std::string_view text, int64_t from, int64_t to) const;
    // The first match in the lines from lineStart (the first up to
    // kLongestCopiedLine bytes long, about kChunk bytes of lines in all)
    // that begins at or after minStart: by the byte scan over their bytes
    // where no match may run across hidden ones (each match found there
    // checked to lie outside escape sequences), else over a copy of their
    // shown bytes in copy; *searched tells how far it looked.
    std::optional<ByteMatch> ScanCopied(std::string_view text, int64_t lineStart, int64_t minStart,
                                        ShownCopy& copy, int64_t* searched) const;
    // Where the hidden characters that begin at pos end, before end: at the
    // next shown character or line break.
    int64_t SkipHidden(std::string_view text, int64_t pos, int64_t end) const;
    // Whether the character that ends shown bytes [runStart, end) is cut
    // there (and would read on into the bytes after it).
    bool EndsCut(std::string_view text, int64_t runStart, int64_t end) const;
    // Whether pos (a character boundary) lies outside escape sequences and
    // hidden characters, reading its line from walk (a place outside them, a
    // line start at the latest) on; walk and hiddenUntil (where the last
    // hidden stretch read ends) carry on to the next look further on.
    bool ShownAt(std::string_view text, int64_t& walk, int64_t& hiddenUntil, int64_t pos) const;

    CharDecoder m_decoder;
    bool m_never = false;
    bool m_slowOnly = false; // every line character by character
    std::u32string m_folded; // the needle case-folded, for the shown-text scan
    std::vector<int> m_failure;
    std::vector<std::vector<std::string>> m_forms; // byte forms of each character
    // Each character's one-byte forms as a test of one byte: it is one of
    // them when (byte | mask) == value; other forms, if any, are tried next.
    struct ByteTest {
        unsigned char mask = 0;
        unsigned char value = 0;
        bool any = false;    // the test covers the one-byte forms
        bool others = false; // some form is not covered
    };
    std::vector<ByteTest> m_byteTests;
    int64_t m_maxBytes = 0;
    Anchors m_exact;                         // allow for every form
    Anchors m_usual;                         // for text without forms of other lengths
    std::vector<unsigned char> m_otherLeads; // first bytes of those forms
    std::vector<unsigned char> m_required;   // every match holds one of them
    // The last bytes of the needle's characters but its last, with bit 5
    // set (so that letters of both cases are one); all of them when there
    // would be more than 16.
    std::vector<unsigned char> m_beforeHidden;
    bool m_anyBeforeHidden = false;
};

// One find next on a worker thread over the first size shown bytes, as they
// are at the start (the byte store never moves what it holds, so more may
// arrive meanwhile). Bytes in a file are searched a window at a time, each
// up to its last line break, or within a longer line from where the search
// of the one before stood. Cancel() and the destructor wait for the worker.
class PaneSearchJob {
public:
    PaneSearchJob(std::shared_ptr<const PaneMatcher> matcher, const ByteWindow& bytes, int64_t size,
                  int64_t caret);
    ~PaneSearchJob();
    PaneSearchJob(const PaneSearchJob&) = delete;
    PaneSearchJob& operator=(const PaneSearchJob&) = delete;

    bool Finished() const { return m_finished.load(std::memory_order_acquire); }
    // Waits up to milliseconds for the end; true when it has ended.
    bool WaitFor(int milliseconds) const;
    // Stops the search and waits for the worker.
    void Cancel();
    // Percent of the bytes searched.
    int Percent() const;
    // After Finished(): the match, if any.
    std::optional<ByteMatch> Result() const { return m_result; }

    // Find next over size bytes read span at a time: window(from, to) gives
    // the bytes [from, to), to - from <= span.
    using WindowFn = std::function<std::string_view(int64_t from, int64_t to)>;
    static std::optional<ByteMatch> FindInWindows(const PaneMatcher& matcher, int64_t size,
                                                  int64_t caret, int64_t span,
                                                  SearchControl& control, const WindowFn& window);

private:
    void Run();

    std::shared_ptr<const PaneMatcher> m_matcher;
    ByteWindow m_bytes;
    int64_t m_size;
    int64_t m_caret;
    SearchControl m_control;
    std::optional<ByteMatch> m_result;
    std::atomic<bool> m_finished{false};
    std::thread m_worker;
};
