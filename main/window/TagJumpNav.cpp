#include "TagJumpNav.h"

#include "Messages.h"
#include "NarrowText.h"
#include "SetEditor.h"

#include "CoreError.h"
#include "KelvaneRegs.h"
#include "TagJump.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace {

kelvane::TagLineKind LineKind(const QString& line) {
    return kelvane::ParseTagLine(ToNarrow(line)).kind;
}

// Hands double-clicks in a pane (or its edited document) to the tag jump
// before the pane's own word selection.
class DoubleClickFilter final : public QObject {
public:
    DoubleClickFilter(QObject* owner, OutputPane* pane,
                      std::function<bool(OutputPane*, QPoint)> handler)
        : QObject(owner), m_pane(pane), m_handler(std::move(handler)) {
        pane->viewport()->installEventFilter(this);
        pane->Editor()->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonDblClick)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        return mouse->button() == Qt::LeftButton &&
               m_handler(m_pane, mouse->globalPosition().toPoint());
    }

private:
    OutputPane* m_pane;
    std::function<bool(OutputPane*, QPoint)> m_handler;
};

} // namespace

TagJumpNav::TagJumpNav(const Widgets& widgets, const std::unique_ptr<TKelvaneReg>& reg,
                       const KelvaneForms& forms, std::function<QString()> workingFolder)
    : m_w(widgets), m_reg(reg), m_forms(forms), m_workingFolder(std::move(workingFolder)) {
    connect(m_w.tagJumpItem, &QAction::triggered, this, &TagJumpNav::TagJumpItemClick);
    connect(m_w.nextMessageItem, &QAction::triggered, this, &TagJumpNav::NextMessageItemClick);
    connect(m_w.prevMessageItem, &QAction::triggered, this, &TagJumpNav::PrevMessageItemClick);
    connect(m_w.editorItem, &QAction::triggered, this, &TagJumpNav::EditorItemClick);
    // The filters go with this object, which the panes outlive.
    for (OutputPane* pane : m_w.panes.All())
        new DoubleClickFilter(
            this, pane, [this](OutputPane* p, QPoint pos) { return DoubleClickJump(p, pos); });
}

void TagJumpNav::TagJumpItemClick() {
    if (!m_reg || m_reg->EditorCmd.empty())
        return;
#ifdef _WIN32
    // Windows keeps its original rule: the caret's screen line of the standard-output pane.
    JumpToLine(m_w.panes.out->CaretScreenLine());
#else
    // The whole output line that holds the caret (or the start of the selection); it is
    // selected, as a step to a message selects it, so that F8 goes on after it.
    OutputPane* pane = m_w.panes.HoldingOrOut(m_w.window->focusWidget());
    const int64_t line = pane->CaretLine();
    const QString text = pane->OutputLine(line);
    if (text.isEmpty())
        return;
    pane->SelectLine(line);
    JumpToLine(text);
#endif
}

void TagJumpNav::JumpToLine(const QString& line) {
    if (!m_reg || m_reg->EditorCmd.empty() || line.isEmpty())
        return;
    const std::string folder = QFile::encodeName(m_workingFolder()).toStdString();
    const auto command =
        kelvane::TagJumpCommand(m_reg->EditorCmd, ToNarrow(line), kelvane::NativeTemplateCase,
                                kelvane::NativeMessageForms, folder);
    if (!command)
        return;
    try {
        kelvane::RunEditor(*command, folder);
    } catch (const kelvane::CoreError&) {
        ShowErrorBox(QStringLiteral("タグジャンプできません."));
    }
}

// A double-click on a line that names a file and line selects the line and jumps; on any
// other line it selects a word as usual.
bool TagJumpNav::DoubleClickJump(OutputPane* pane, const QPoint& globalPos) {
    if (!m_reg || m_reg->EditorCmd.empty())
        return false;
    const int64_t line = pane->LineAt(globalPos);
    const QString text = pane->OutputLine(line);
    if (LineKind(text) == kelvane::TagLineKind::Other)
        return false;
    pane->SelectLine(line);
    JumpToLine(text);
    return true;
}

void TagJumpNav::NextMessageItemClick() {
    StepMessage(1);
}

void TagJumpNav::PrevMessageItemClick() {
    StepMessage(-1);
}

// Goes to the next (direction 1) or previous (-1) message in output order, the standard
// output's lines before the standard error's, going round at either end. It starts from the
// caret of the pane with the focus, else of the pane it last stopped in, else from the top
// (or the bottom going back). Include-chain lines are passed by. From the arrival view, the
// steps go through its lines alone; while the problems list is shown, through the list.
void TagJumpNav::StepMessage(int direction) {
    OutputPane* const focused = m_w.panes.Holding(m_w.window->focusWidget());
    OutputPane* const arrival = m_w.panes.arrival;
    if (arrival && arrival->isVisible() &&
        (focused == arrival || (!focused && m_messagePane == arrival))) {
        if (!StepThrough({arrival}, arrival, direction))
            MessageBeep(BeepType::Exclamation);
        return;
    }
    if (m_stepper && m_stepper(direction))
        return;
    OutputPane* from = focused ? focused : m_messagePane.data();
    if (from == arrival)
        from = nullptr;
    if (!StepThrough({m_w.panes.out, m_w.panes.err}, from, direction))
        MessageBeep(BeepType::Exclamation);
}

// The next message line of panes taken as one text, their lines one after another, from
// the caret of from (one of them; none: from either end), going round at either end.
bool TagJumpNav::StepThrough(std::initializer_list<OutputPane*> panes, OutputPane* from,
                             int direction) {
    std::vector<std::pair<OutputPane*, int64_t>> firsts; // each pane and its first line
    int64_t total = 0;
    std::optional<int64_t> caret;
    for (OutputPane* pane : panes) {
        if (pane == from) {
            caret = total + from->CaretLine();
            // A caret at the very start, as a run leaves it, stands before the first line.
            if (direction > 0 && from->CaretAtStart())
                --*caret;
        }
        firsts.emplace_back(pane, total);
        total += pane->LineCount();
    }
    const int64_t start = caret ? *caret : direction > 0 ? -1 : total;
    for (int64_t step = 1; step <= total; ++step) {
        const int64_t index = ((start + direction * step) % total + total) % total;
        auto it = std::prev(std::upper_bound(
            firsts.begin(), firsts.end(), index,
            [](int64_t i, const std::pair<OutputPane*, int64_t>& p) { return i < p.second; }));
        OutputPane* const pane = it->first;
        const int64_t line = index - it->second;
        const QString text = pane->OutputLine(line);
        if (LineKind(text) != kelvane::TagLineKind::Message)
            continue;
        pane->setFocus();
        pane->SelectLine(line);
        m_messagePane = pane;
        JumpToLine(text);
        return true;
    }
    return false;
}

void TagJumpNav::JumpToMessage(OutputPane* pane, int64_t line, bool focusPane) {
    if (focusPane)
        pane->setFocus();
    pane->SelectLine(line);
    m_messagePane = pane;
    JumpToLine(pane->OutputLine(line));
}

void TagJumpNav::EditorItemClick() {
    TSetEditorForm* dialog = m_forms.SetEditorForm;
    if (!dialog || !m_reg)
        return;
    dialog->SetEditorCommand(FromNarrow(m_reg->EditorCmd));
    if (dialog->exec() == QDialog::Accepted)
        m_reg->EditorCmd = ToNarrow(dialog->EditorCommand());
}
