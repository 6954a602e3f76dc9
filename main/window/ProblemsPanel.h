// The problems list: a panel under the panes that lists each message tag jump steps to, in
// either pane, in the order the lines came (a run's standard output and standard error as
// the window took them), with its kind, file, line, column and text. Shown, it fills while
// the run lasts, reading only the lines completed since its last pass, a bounded number a
// turn and a turn at most every 40 ms; hidden, it reads them when the run is over;
// Enter or a double-click jumps to a message, F8 and Shift+F8 follow the list while it is
// shown, a filter box narrows it. The model keeps a few numbers a message and reads the
// texts from the panes when they are shown. It touches the panes (read only), its dock
// widget, its menu item and the status panel of its counts.
#pragma once

#include "ResultPanes.h"

#include <QAbstractTableModel>
#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "ProblemLine.h"

class QAction;
class QDockWidget;
class QLineEdit;
class QMainWindow;
class QMenu;
class QTimer;
class QTreeView;

// The messages of the two panes, each as the pane and line it stands on.
class ProblemsModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { KindColumn, FileColumn, LineColumn, ColumnColumn, TextColumn, ColumnCount };
    struct Entry {
        int64_t line;
        uint8_t pane; // 0 standard output, 1 standard error
        kelvane::ProblemSeverity severity;
    };

    ProblemsModel(const ResultPanes& panes, std::function<QString()> workingFolder,
                  QObject* parent = nullptr);

    void Clear();
    // Adds the messages found among lines [from, to) of one pane; false when a line was no
    // message.
    void Add(const std::vector<Entry>& entries);
    // Only the messages whose output line holds text (ignoring case) are shown; empty: all.
    // A filter's rows are found by FilterSome, a part a turn, so that typing stays quick.
    void SetFilter(const QString& text);
    const QString& Filter() const { return m_filter; }
    // Looks at the messages the filter has not seen yet for ms milliseconds at most (at
    // least a few); true when some are left.
    bool FilterSome(qint64 ms);

    // Shown rows.
    const Entry& EntryAt(int row) const { return m_entries[size_t(m_shown[size_t(row)])]; }
    int Total() const { return int(m_entries.size()); }
    int Errors() const { return m_errors; }
    int Warnings() const { return m_warnings; }
    OutputPane* PaneOf(const Entry& entry) const { return entry.pane ? m_panes.err : m_panes.out; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    bool Matches(const Entry& entry) const;
    // The message of a shown row, read from its pane (the last one read is kept).
    const kelvane::ProblemLine& Read(int row) const;

    ResultPanes m_panes;
    std::function<QString()> m_workingFolder;
    std::vector<Entry> m_entries;
    std::vector<int> m_shown; // indices into m_entries
    size_t m_filtered = 0;    // entries the filter has looked at
    QString m_filter;
    int m_errors = 0;
    int m_warnings = 0;
    mutable int m_cachedRow = -1;
    mutable kelvane::ProblemLine m_cached;
};

class ProblemsPanel final : public QObject {
    Q_OBJECT

public:
    struct Widgets {
        QMainWindow* window = nullptr;
        ResultPanes panes;
        QMenu* menu = nullptr; // the item is added to it, before `before`
        QAction* before = nullptr;
    };
    // jump: starts the editor on a pane's line as tag jump does, selecting the line; focusPane
    // moves the focus into the pane.
    using JumpFn = std::function<void(OutputPane* pane, int64_t line, bool focusPane)>;
    ProblemsPanel(const Widgets& widgets, std::function<QString()> workingFolder, JumpFn jump);

    QAction* ShowItem() const { return m_showItem; }
    bool IsShown() const;
    void SetShown(bool shown);
    ProblemsModel& Model() { return *m_model; }
    QTreeView* View() const { return m_view; }
    QLineEdit* FilterBox() const { return m_filterBox; }
    QDockWidget* Dock() const { return m_dock; }

    // A run starts (the list was emptied with the panes): its last lines wait for its end.
    // A run ended: its last lines are read too.
    void RunStarted();
    void RunEnded();
    // The panes were emptied.
    void Clear();
    // Reads every line not read yet (the last one of a pane only after the run) and filters
    // what is not filtered yet; for tests and benchmarks, which do not wait for the turns.
    void ReadAll();
    // Lines are waiting to be read, or messages to be filtered, on a later turn.
    bool IsReading() const;
    // F8 (1) and Shift+F8 (-1) while the list is shown: the next or previous shown message
    // after the list's current row, going round; false when the list is hidden (stepping is
    // then tag jump's own). A list with no message beeps.
    bool Step(int direction);

    // At most this many messages are listed (a few numbers each, and the filter's rows): of
    // an output with millions of them, the lines after the last one listed are not read.
    static constexpr int kMaxProblems = 1000000;
    // A lower limit, for tests.
    void SetMaxProblems(int most) { m_most = most; }
    // The limit was reached: later messages are not listed.
    bool IsFull() const { return m_full; }

signals:
    // errors and warnings among total messages.
    void CountsChanged(int errors, int warnings, int total);

private:
    // Notes that a pane's lines so far came before what comes next.
    void Mark(uint8_t index);
    void Schedule();
    // Reads a bounded number of new lines; true when lines are left.
    bool ReadSome(int64_t budget);
    void Activate(const QModelIndex& index, bool focusPane);

    ResultPanes m_panes;
    JumpFn m_jump;
    ProblemsModel* m_model = nullptr;
    QDockWidget* m_dock = nullptr;
    QTreeView* m_view = nullptr;
    QLineEdit* m_filterBox = nullptr;
    QAction* m_showItem = nullptr;
    QTimer* m_reader = nullptr;
    QTimer* m_filterer = nullptr;
    int64_t m_read[2] = {0, 0}; // lines of each pane read so far
    // The order the output came in: each piece as its pane and the lines complete after it,
    // read in this order; a pane's pieces in a row are one.
    struct ArrivalMark {
        uint8_t pane;
        int64_t upTo;
    };
    std::deque<ArrivalMark> m_marks;
    bool m_runEnded = true; // the panes' last lines are complete
    int m_most = kMaxProblems;
    bool m_full = false;
};
