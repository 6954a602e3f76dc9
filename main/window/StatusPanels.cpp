#include "StatusPanels.h"

#include "NarrowText.h"

#include "NumberFormat.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QStatusBar>
#include <algorithm>
#include <utility>

namespace {

// A status panel: at least its design width when there is room, and never
// narrower than its text, so a count is never cut; when the window is too
// narrow for every panel at its design width, the panels give up room down
// to their texts (and the window cannot be made narrower than the texts).
// An elastic panel instead keeps its design width, takes the room left over,
// and shows as much of the end of its text as fits.
class StatusPanelLabel final : public QLabel {
public:
    static constexpr int kElasticMinimum = 50;
    StatusPanelLabel(const QString& text, int designWidth, bool elastic, QWidget* parent)
        : QLabel(text, parent), m_designWidth(designWidth), m_elastic(elastic) {}
    QSize sizeHint() const override {
        QSize size = QLabel::sizeHint();
        if (m_elastic)
            size.setWidth(m_fullText.isEmpty() ? std::min(m_designWidth, kElasticMinimum)
                                               : m_designWidth);
        else if (!text().isEmpty() || m_designWidth > 0)
            size.setWidth(std::max(m_designWidth, size.width()));
        return size;
    }
    QSize minimumSizeHint() const override {
        return m_elastic ? QSize(std::min(m_designWidth, kElasticMinimum),
                                 QLabel::minimumSizeHint().height())
                         : QLabel::minimumSizeHint();
    }
    // Which end of a long text gives way (the folder's start, by default).
    void SetElideMode(Qt::TextElideMode mode) { m_elide = mode; }
    void SetElasticText(const QString& text) {
        m_fullText = text;
        Elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        if (m_elastic)
            Elide();
    }

private:
    void Elide() {
        setText(fontMetrics().elidedText(m_fullText, m_elide, std::max(0, contentsRect().width())));
    }

    int m_designWidth;
    bool m_elastic;
    Qt::TextElideMode m_elide = Qt::ElideLeft;
    QString m_fullText;
};

// A count panel's text; assistive technology reads it with its stream's
// name ("stdout 29 bytes"), which stands in the panel before it.
void ShowCount(QLabel* panel, const QString& stream, const QString& text) {
    panel->setText(text);
    panel->setAccessibleName(text.isEmpty() ? QString() : stream + u' ' + text);
}

QString StreamOf(int panel) {
    return panel < ErrLabelPanel ? QStringLiteral("stdout") : QStringLiteral("stderr");
}

} // namespace

StatusPanels::StatusPanels(QStatusBar* bar) {
    struct PanelDesign {
        const char* text;
        int width;
        Qt::Alignment alignment;
        bool lowered;
    };
    // The design widths, kept while the window has room (StatusPanelLabel);
    // the folder takes what is left. The outcome panel shows only after a run.
    static const PanelDesign design[PanelCount] = {
        {"stdout", 55, Qt::AlignCenter, false}, {"", 120, Qt::AlignRight, true},
        {"", 100, Qt::AlignRight, true},        {"stderr", 55, Qt::AlignCenter, false},
        {"", 120, Qt::AlignRight, true},        {"", 100, Qt::AlignRight, true},
        {"", 50, Qt::AlignLeft, false},         {"", 0, Qt::AlignCenter, true},
        {"", 260, Qt::AlignLeft, true},         {"", 0, Qt::AlignCenter, true},
    };
    bar->setFixedHeight(20);
    bar->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
    auto* strip = new QWidget(bar);
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (int i = 0; i < PanelCount; ++i) {
        auto* label = new StatusPanelLabel(QString::fromLatin1(design[i].text), design[i].width,
                                           i == FolderPanel || i == FindPanel, strip);
        label->setObjectName(QStringLiteral("StsPanel%1").arg(i));
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        label->setAlignment(design[i].alignment | Qt::AlignVCenter);
        label->setFrameStyle(design[i].lowered ? (QFrame::Panel | QFrame::Sunken)
                                               : QFrame::NoFrame);
        label->setContentsMargins(2, 0, 2, 0);
        layout->addWidget(label, i == FolderPanel || i == FindPanel ? 1 : 0);
        m_panels[i] = label;
    }
    m_panels[OutcomePanel]->hide();
    m_panels[FindPanel]->hide();
    m_panels[ProblemsCountPanel]->hide();
    m_panels[ProblemsCountPanel]->setAccessibleDescription(QStringLiteral("問題"));
    static_cast<StatusPanelLabel*>(m_panels[FindPanel])->SetElideMode(Qt::ElideRight);
    m_panels[FindPanel]->setAccessibleDescription(QStringLiteral("検索"));
    m_panels[OutcomePanel]->setAccessibleDescription(QStringLiteral("実行結果"));
    m_panels[FolderPanel]->setAccessibleDescription(QStringLiteral("作業フォルダ"));
    bar->addWidget(strip, 1);
}

void StatusPanels::ClearCounts() {
    for (int i : {OutBytesPanel, OutLinesPanel, ErrBytesPanel, ErrLinesPanel})
        ShowCount(m_panels[i], StreamOf(i), QString());
}

void StatusPanels::StartRun() {
    ClearCounts();
    ShowFind(QString());
    m_panels[OutcomePanel]->setStyleSheet(QString());
    m_panels[OutcomePanel]->hide();
    m_thousandsSeparator = kelvane::ThousandsSeparator();
}

void StatusPanels::ShowRunning() {
    m_panels[OutcomePanel]->setText(QStringLiteral("実行中"));
    ShowFind(QString());
    m_panels[OutcomePanel]->show();
}

void StatusPanels::ShowByteCounts(uint64_t outBytes, uint64_t errBytes) {
    const std::string& sep = m_thousandsSeparator;
    ShowCount(m_panels[OutBytesPanel], StreamOf(OutBytesPanel),
              FromNarrow(kelvane::FormatCount(outBytes, sep) + " bytes"));
    ShowCount(m_panels[ErrBytesPanel], StreamOf(ErrBytesPanel),
              FromNarrow(kelvane::FormatCount(errBytes, sep) + " bytes"));
}

void StatusPanels::ShowLineCount(StatusPanelId panel, uint64_t lines) {
    ShowCount(m_panels[panel], StreamOf(panel),
              FromNarrow(kelvane::FormatCount(lines, m_thousandsSeparator) + " lines"));
}

QString OutcomeText(const RunController::Outcome& outcome, bool* failed) {
    QString text;
    bool bad = true;
    if (outcome.outputTooLarge) {
        text = QStringLiteral("出力過大で中止");
    } else if (outcome.stopped) {
        text = QStringLiteral("中止");
    } else if (outcome.launcherExit != 0) {
        text = QStringLiteral("起動エラー");
    } else if (outcome.status.kind == kelvane::CommandStatus::Kind::Exited) {
        text = QStringLiteral("終了コード %1").arg(outcome.status.code);
        bad = outcome.status.code != 0;
    } else if (outcome.status.kind == kelvane::CommandStatus::Kind::Signaled) {
        text = QStringLiteral("シグナル %1").arg(outcome.status.code);
    } else {
        // The launcher started the command but did not say how it ended
        // (always so on Windows, whose launcher has no status channel).
        text = QStringLiteral("終了");
        bad = false;
    }
    // Descendants still running when the command ended are left running, as a
    // shell leaves its background jobs; the panel says how many.
    if (outcome.leftRunning > 0)
        text += QStringLiteral("  残ったプロセス %1 個").arg(outcome.leftRunning);
    text += QStringLiteral("  ") + QString::fromUtf8(kelvane::FormatElapsed(outcome.elapsedMs));
    if (failed)
        *failed = bad;
    return text;
}

void StatusPanels::ShowOutcome(const RunController::Outcome& outcome) {
    bool failed = true;
    const QString text = OutcomeText(outcome, &failed);
    ShowFind(QString());
    QLabel* panel = m_panels[OutcomePanel];
    panel->setText(text);
    panel->show();
    panel->setProperty("failed", failed);
    // No bold: the Japanese face has none, and the bold drawn in its place is
    // wider than the panel's measure of the text, which cut its end.
    panel->setStyleSheet(failed ? QStringLiteral("QLabel { background: #c62828; color: white; }")
                                : QString());
}

void StatusPanels::ShowProblems(int errors, int warnings, int total, bool cut) {
    QLabel* panel = m_panels[ProblemsCountPanel];
    // A list cut at its limit: the counts are of the messages up to there.
    const QString more = cut ? QStringLiteral("+") : QString();
    // Counts grouped as the line counts are.
    const auto count = [this](int n) {
        return FromNarrow(kelvane::FormatCount(uint64_t(n), m_thousandsSeparator));
    };
    panel->setText(
        QStringLiteral("エラー %1%3 警告 %2%3").arg(count(errors), count(warnings), more));
    panel->setToolTip(
        cut ? QStringLiteral("問題 %1 件（これより後の行は読んでいません）").arg(count(total))
            : QStringLiteral("問題 %1 件").arg(count(total)));
    panel->setAccessibleName(panel->text());
    panel->setVisible(total > 0);
}

void StatusPanels::ShowFolder(const QString& folder) {
    QLabel* panel = m_panels[FolderPanel];
    const QString shown = QDir::toNativeSeparators(folder);
    panel->setToolTip(shown);
    static_cast<StatusPanelLabel*>(panel)->SetElasticText(shown);
}

// The find's word stands in the place of the folder and the outcome while
// it shows (the bar has no room for all of them beside the counts), until
// the next find or run; a long one loses its end, so that what happened
// (said first) stays in view.
void StatusPanels::ShowFind(const QString& text) {
    auto* panel = static_cast<StatusPanelLabel*>(m_panels[FindPanel]);
    const bool shown = !text.isEmpty();
    if (shown && !panel->isVisibleTo(panel->parentWidget()))
        m_outcomeHidden = m_panels[OutcomePanel]->isVisibleTo(panel->parentWidget());
    panel->SetElasticText(text);
    panel->setToolTip(text);
    panel->setAccessibleName(text);
    panel->setVisible(shown);
    m_panels[FolderPanel]->setVisible(!shown);
    if (shown)
        m_panels[OutcomePanel]->hide();
    else if (std::exchange(m_outcomeHidden, false))
        m_panels[OutcomePanel]->show();
}
