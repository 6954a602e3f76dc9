#include "ProblemsPanel.h"

#include "Messages.h"
#include "NarrowText.h"

#include <QAction>
#include <QBrush>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace {

// Lines read a turn; more wait for the next turn, so that a flood of output does not stall
// the window.
constexpr int64_t kLinesPerTurn = 4000;
constexpr qint64 kMsPerTurn = 8;
// While the run lasts a turn comes at most this often: the window's thread also takes the
// output from the pipes, and a flood must not be slowed by reading it. Once the run is over
// a turn comes every kIdleTurnMs until every line is read: back-to-back turns starved the
// window's painting and input for as long as a large output took to read.
constexpr int kRunTurnMs = 40;
constexpr int kIdleTurnMs = 8;

// The dock's content: it asks for a few rows' height only, so that the panes above keep
// their room when the list is shown.
class ProblemsBody final : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {400, 130}; }
};

QString KindCaption(const kelvane::ProblemLine& problem) {
    return problem.kindText.empty() ? QStringLiteral("不明") : FromNarrow(problem.kindText);
}

} // namespace

// ---- the model ------------------------------------------------------------

ProblemsModel::ProblemsModel(const ResultPanes& panes, std::function<QString()> workingFolder,
                             QObject* parent)
    : QAbstractTableModel(parent), m_panes(panes), m_workingFolder(std::move(workingFolder)) {}

void ProblemsModel::Clear() {
    beginResetModel();
    m_entries.clear();
    m_shown.clear();
    m_filtered = 0;
    m_errors = m_warnings = 0;
    m_cachedRow = -1;
    endResetModel();
}

void ProblemsModel::Add(const std::vector<Entry>& entries) {
    const bool caughtUp = m_filtered == m_entries.size();
    for (const Entry& entry : entries) {
        m_entries.push_back(entry);
        m_errors += entry.severity == kelvane::ProblemSeverity::Error;
        m_warnings += entry.severity == kelvane::ProblemSeverity::Warning;
    }
    // While a filter pass is behind, it reaches the new messages in its turn.
    if (caughtUp)
        FilterSome(std::numeric_limits<qint64>::max());
}

void ProblemsModel::SetFilter(const QString& text) {
    if (text == m_filter)
        return;
    beginResetModel();
    m_filter = text;
    m_shown.clear();
    m_filtered = 0;
    m_cachedRow = -1;
    endResetModel();
    // Without a filter every message shows at once.
    if (m_filter.isEmpty())
        FilterSome(std::numeric_limits<qint64>::max());
}

bool ProblemsModel::FilterSome(qint64 ms) {
    QElapsedTimer clock;
    clock.start();
    std::vector<int> shown;
    size_t end = m_filtered;
    for (; end < m_entries.size(); ++end) {
        if ((end - m_filtered) % 64 == 63 && clock.elapsed() > ms)
            break;
        if (Matches(m_entries[end]))
            shown.push_back(int(end));
    }
    m_filtered = end;
    if (!shown.empty()) {
        const int first = int(m_shown.size());
        beginInsertRows({}, first, first + int(shown.size()) - 1);
        m_shown.insert(m_shown.end(), shown.begin(), shown.end());
        endInsertRows();
    }
    return m_filtered < m_entries.size();
}

bool ProblemsModel::Matches(const Entry& entry) const {
    return m_filter.isEmpty() ||
           PaneOf(entry)->OutputLine(entry.line).contains(m_filter, Qt::CaseInsensitive);
}

const kelvane::ProblemLine& ProblemsModel::Read(int row) const {
    if (row != m_cachedRow) {
        const Entry& entry = EntryAt(row);
        // A pane edited since may hold another line there: it is shown with its text alone.
        m_cached = kelvane::ReadProblemLine(ToNarrow(PaneOf(entry)->OutputLine(entry.line)))
                       .value_or(kelvane::ProblemLine{});
        m_cachedRow = row;
    }
    return m_cached;
}

int ProblemsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_shown.size());
}

int ProblemsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ProblemsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::ForegroundRole && index.column() == KindColumn) {
        switch (EntryAt(index.row()).severity) {
        case kelvane::ProblemSeverity::Error:
            return QBrush(QColor(0xc6, 0x28, 0x28));
        case kelvane::ProblemSeverity::Warning:
            return QBrush(QColor(0xb2, 0x6a, 0x00));
        default:
            return {};
        }
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const kelvane::ProblemLine& problem = Read(index.row());
    switch (index.column()) {
    case KindColumn:
        return KindCaption(problem);
    case FileColumn: {
        QString file = FromNarrow(problem.fileText);
        // An absolute name under the working folder is shown from there.
        QString folder = m_workingFolder ? m_workingFolder() : QString();
        if (!folder.isEmpty() && !folder.endsWith(u'/'))
            folder += u'/';
        if (!folder.isEmpty() && file.startsWith(folder) && file.size() > folder.size())
            file.remove(0, folder.size());
        return file;
    }
    case LineColumn:
        return FromNarrow(problem.lineText);
    case ColumnColumn:
        return FromNarrow(problem.column);
    case TextColumn:
        return FromNarrow(problem.text);
    default:
        return {};
    }
}

QVariant ProblemsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char16_t* const captions[ColumnCount] = {u"種類", u"ファイル", u"行", u"桁",
                                                          u"メッセージ"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf16(captions[section])
                                                 : QVariant();
}

// ---- the panel ------------------------------------------------------------

ProblemsPanel::ProblemsPanel(const Widgets& widgets, std::function<QString()> workingFolder,
                             JumpFn jump)
    : m_panes(widgets.panes), m_jump(std::move(jump)) {
    m_model = new ProblemsModel(m_panes, std::move(workingFolder), this);

    m_dock = new QDockWidget(QStringLiteral("問題"), widgets.window);
    m_dock->setObjectName(QStringLiteral("ProblemsDock"));
    m_dock->setFeatures(QDockWidget::DockWidgetClosable);
    m_dock->setAllowedAreas(Qt::BottomDockWidgetArea);
    auto* body = new ProblemsBody(m_dock);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    m_filterBox = new QLineEdit(body);
    m_filterBox->setObjectName(QStringLiteral("ProblemsFilter"));
    m_filterBox->setPlaceholderText(QStringLiteral("絞り込み"));
    m_filterBox->setAccessibleName(QStringLiteral("問題の絞り込み"));
    m_filterBox->setClearButtonEnabled(true);
    m_view = new QTreeView(body);
    m_view->setObjectName(QStringLiteral("ProblemsList"));
    m_view->setAccessibleName(QStringLiteral("問題"));
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setAllColumnsShowFocus(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setModel(m_model);
    m_view->header()->setStretchLastSection(true);
    m_view->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_view->setColumnWidth(ProblemsModel::KindColumn, 90);
    m_view->setColumnWidth(ProblemsModel::FileColumn, 200);
    m_view->setColumnWidth(ProblemsModel::LineColumn, 55);
    m_view->setColumnWidth(ProblemsModel::ColumnColumn, 40);
    layout->addWidget(m_filterBox);
    layout->addWidget(m_view);
    m_dock->setWidget(body);
    widgets.window->addDockWidget(Qt::BottomDockWidgetArea, m_dock);
    m_dock->hide();

    m_showItem = m_dock->toggleViewAction();
    m_showItem->setText(QStringLiteral("問題の一覧(&R)"));
    m_showItem->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    m_showItem->setObjectName(QStringLiteral("ProblemsItem"));
    widgets.menu->insertAction(widgets.before, m_showItem);

    m_reader = new QTimer(this);
    m_reader->setSingleShot(true);
    m_reader->setInterval(0);
    connect(m_reader, &QTimer::timeout, this, [this] {
        if (ReadSome(kLinesPerTurn))
            Schedule();
    });
    connect(m_dock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible)
            Schedule();
    });
    for (uint8_t index : {uint8_t(0), uint8_t(1)})
        connect(index ? m_panes.err : m_panes.out, &OutputPane::textAppended, this, [this, index] {
            Mark(index);
            Schedule();
        });
    m_filterer = new QTimer(this);
    m_filterer->setSingleShot(true);
    m_filterer->setInterval(0);
    connect(m_filterer, &QTimer::timeout, this, [this] {
        if (m_model->FilterSome(kMsPerTurn))
            m_filterer->start();
    });
    connect(m_filterBox, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model->SetFilter(text);
        m_filterer->start();
    });
    // Enter, or a double-click (the platform's activation).
    connect(m_view, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { Activate(index, false); });
}

bool ProblemsPanel::IsShown() const {
    return !m_dock->isHidden();
}

void ProblemsPanel::SetShown(bool shown) {
    m_dock->setVisible(shown);
}

void ProblemsPanel::RunStarted() {
    m_runEnded = false;
    m_reader->setInterval(kRunTurnMs);
}

void ProblemsPanel::RunEnded() {
    m_runEnded = true;
    m_reader->setInterval(kIdleTurnMs);
    m_reader->start();
}

void ProblemsPanel::Clear() {
    m_reader->stop();
    m_filterer->stop();
    m_read[0] = m_read[1] = 0;
    m_marks.clear();
    m_full = false;
    m_model->Clear();
    emit CountsChanged(0, 0, 0);
}

void ProblemsPanel::ReadAll() {
    while (ReadSome(std::numeric_limits<int64_t>::max())) {
    }
    while (m_model->FilterSome(std::numeric_limits<qint64>::max())) {
    }
    m_filterer->stop();
}

bool ProblemsPanel::IsReading() const {
    return m_reader->isActive() || m_filterer->isActive();
}

void ProblemsPanel::Schedule() {
    // A hidden list reads once the run is over (or once it is shown), following the marks of
    // what came when: the run's output is taken at full speed.
    if ((!m_runEnded && !IsShown()) || m_full)
        return;
    if (!m_reader->isActive())
        m_reader->start();
}

void ProblemsPanel::Mark(uint8_t index) {
    OutputPane* pane = index ? m_panes.err : m_panes.out;
    // The lines complete so far (the last one may still grow).
    const int64_t upTo = pane->LineCount() - 1;
    if (!m_marks.empty() && m_marks.back().pane == index)
        m_marks.back().upTo = upTo;
    else
        m_marks.push_back({index, upTo});
}

bool ProblemsPanel::ReadSome(int64_t budget) {
    QElapsedTimer clock;
    clock.start();
    const int totalBefore = m_model->Total();
    bool left = false;
    unsigned seen = 0;
    std::vector<ProblemsModel::Entry> found;
    // Reads the lines of one pane up to `upTo`; false when the turn is over.
    auto readUpTo = [&](uint8_t index, int64_t upTo) {
        if (m_full)
            return true;
        OutputPane* pane = index ? m_panes.err : m_panes.out;
        for (int64_t& line = m_read[index]; line < upTo; ++line) {
            if (budget-- <= 0 || ((++seen & 63) == 0 && clock.elapsed() > kMsPerTurn))
                return false;
            const QString text = pane->OutputLine(line);
            if (text.isEmpty())
                continue;
            if (const auto problem = kelvane::ReadProblemLine(ToNarrow(text))) {
                found.push_back({line, index, problem->severity});
                if (totalBefore + int64_t(found.size()) >= m_most) {
                    m_full = true;
                    return true; // nothing more is read
                }
            }
        }
        return true;
    };
    // The pieces in the order they came, then, once the run is over, what is left.
    while (!m_marks.empty() && !left && !m_full) {
        left = !readUpTo(m_marks.front().pane, m_marks.front().upTo);
        if (!left)
            m_marks.pop_front();
    }
    if (!left && m_runEnded && !m_full)
        left = !readUpTo(0, m_panes.out->LineCount()) || !readUpTo(1, m_panes.err->LineCount());
    m_model->Add(found);
    if (m_model->Total() != totalBefore)
        emit CountsChanged(m_model->Errors(), m_model->Warnings(), m_model->Total());
    return left;
}

bool ProblemsPanel::Step(int direction) {
    if (!IsShown())
        return false;
    const int rows = m_model->rowCount();
    if (rows == 0) {
        MessageBeep(BeepType::Exclamation);
        return true;
    }
    const QModelIndex current = m_view->currentIndex();
    int row = direction > 0 ? 0 : rows - 1;
    if (current.isValid() && m_view->selectionModel()->isSelected(current))
        row = ((current.row() + direction) % rows + rows) % rows;
    const QModelIndex next = m_model->index(row, 0);
    m_view->setCurrentIndex(next);
    m_view->scrollTo(next);
    Activate(next, !m_view->hasFocus() && !m_filterBox->hasFocus());
    return true;
}

void ProblemsPanel::Activate(const QModelIndex& index, bool focusPane) {
    if (!index.isValid())
        return;
    const ProblemsModel::Entry& entry = m_model->EntryAt(index.row());
    m_jump(m_model->PaneOf(entry), entry.line, focusPane);
}
