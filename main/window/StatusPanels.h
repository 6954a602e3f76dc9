// The status bar of the main window: the byte and line counts of the two
// panes, the working folder and the outcome of the last run. It builds its
// panels in the status bar it is handed and touches nothing else; the window
// tells it what to show.
#pragma once

#include "RunController.h"

#include <QString>
#include <cstdint>
#include <string>

class QLabel;
class QStatusBar;

// The status bar's panels, left to right: the seven of the original window
// (the last of which, unused there, shows the working folder), then the
// outcome of the last run.
enum StatusPanelId {
    OutLabelPanel,
    OutBytesPanel,
    OutLinesPanel,
    ErrLabelPanel,
    ErrBytesPanel,
    ErrLinesPanel,
    FolderPanel,
    OutcomePanel,
    FindPanel, // what find has to say: its progress, a miss
    // the problems list's errors and warnings
    ProblemsCountPanel,
    PanelCount
};

// The outcome as the outcome panel shows it; *failed tells whether it stands out.
QString OutcomeText(const RunController::Outcome& outcome, bool* failed = nullptr);

class StatusPanels final {
public:
    explicit StatusPanels(QStatusBar* bar);

    QLabel* Panel(int id) const { return m_panels[id]; }
    // Empties the four count panels.
    void ClearCounts();
    // Before a run: the counts empty, the outcome hidden, the locale's
    // thousands separator read (once a run, not at every count shown).
    void StartRun();
    void ShowRunning();
    void ShowByteCounts(uint64_t outBytes, uint64_t errBytes);
    void ShowLineCount(StatusPanelId panel, uint64_t lines);
    // The command's exit code or signal and the time it took; anything but
    // a clean exit stands out.
    void ShowOutcome(const RunController::Outcome& outcome);
    // The errors and warnings among the messages of the output; hidden when there is none.
    // cut: the list stopped at its limit, and more may follow.
    void ShowProblems(int errors, int warnings, int total, bool cut);
    // The end of the path, the whole of it in the tip.
    void ShowFolder(const QString& folder);
    // Find's progress or outcome; empty hides the panel.
    void ShowFind(const QString& text);

private:
    QLabel* m_panels[PanelCount] = {};
    std::string m_thousandsSeparator = ",";
    bool m_outcomeHidden = false; // the find's word shows in its place
};
