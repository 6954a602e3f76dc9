// What assistive technology sees of a result pane: a text object named after
// its stream whose text is the pane's text as shown (decoded in the pane's
// encoding, escape sequences left out, lines joined by "\n"). Offsets count
// UTF-16 units, as those of Qt's own text widgets do. An edited pane serves
// its editor's text.
//
// Nothing is decoded until a client asks: the count of units before a line
// is kept at every kStride-th line, extended as far as a question needs and
// never redone for lines that were counted (output only adds lines; the last,
// still growing one is counted on from where it was). Clearing the pane or
// decoding it anew starts the count over.
//
// Offsets are ints: a text of more units than an int holds is served as a
// stretch of it around the caret (from a line start where it can), which
// moves when the caret nears its edge and is then announced as new text.
#pragma once

#include <QAccessibleWidget>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "AnsiSgr.h"

class OutputPane;

// Installs the interface for the panes (once per program), names the pane
// and its editor, and announces new text and caret moves to assistive
// technology, at most every kAnnounceMs while output arrives.
void MakePaneAccessible(OutputPane* pane, const QString& name, const QString& description);

class PaneAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit PaneAccessible(OutputPane* pane);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    using QAccessibleWidget::text;

    // ---- QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // Changes whenever the text is replaced rather than added to, or the
    // stretch served of a very long text moves.
    uint64_t Generation() const;

    // The most units served at once (tests set a small one; 0 restores it).
    static void SetReachForTest(int64_t units);

private:
    // Counting units through part of a line, resumable.
    struct Scan {
        int64_t pos = 0;
        int64_t units = 0;
        EscapeFilter escape;
        TextStyle style;
    };
    struct Segment {
        int64_t start;
        int64_t end;
    };
    OutputPane* Pane() const;
    // The editor's text interface once the pane is edited, else null.
    QAccessibleTextInterface* Edited() const;
    void Sync() const;
    void Advance(Scan& scan, int64_t end, int64_t stop) const;
    int64_t LineUnits(int64_t line) const;
    int64_t UnitsBefore(int64_t line) const;
    int64_t Count() const;
    // The line that holds unit offset u, and the units before it.
    std::pair<int64_t, int64_t> LineOfUnit(int64_t u) const;
    int64_t ByteToUnit(int64_t byte) const;
    int64_t UnitToByte(int64_t unit) const;
    QString Text(int64_t start, int64_t end) const;
    Segment SegmentAt(int64_t offset, QAccessible::TextBoundaryType type) const;
    // The units served: all of them, or a stretch that holds the caret
    // (moved first when the caret nears its edge).
    struct Stretch {
        int64_t base;   // units before it
        int64_t length; // units in it
        // A unit of the whole text from an offset in the stretch, and back.
        int64_t Unit(int offset) const { return base + std::clamp<int64_t>(offset, 0, length); }
        int Offset(int64_t unit) const { return int(std::clamp<int64_t>(unit - base, 0, length)); }
    };
    Stretch Served() const;
    QString Piece(const Stretch& st, Segment s, int* startOffset, int* endOffset) const;

    static constexpr int64_t kStride = 64;
    mutable uint64_t m_generation = ~uint64_t(0);
    mutable std::vector<int64_t> m_marks; // units before line k * kStride
    mutable int64_t m_tailLine = -1;      // the last line, counted up to m_tail.pos
    mutable Scan m_tail;
    mutable int64_t m_base = 0;   // units before the stretch served
    mutable uint64_t m_moves = 0; // times the stretch moved
};
