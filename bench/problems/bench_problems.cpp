// The problems list with 100,000 messages in the real main window (offscreen), printed beside
// a reference measured in the same process:
//   fill:   reading the standard-error pane's 100,000 gcc messages (and 100,000 other lines
//           of standard output) into the list; against fetching the text of every line of
//           both panes and reading it with ParseTagLine, which the list cannot do without.
//   filter: a filter that keeps one message in ten: the keystroke, the turns that find its
//           rows (at most 8 ms each), the longest of them; against fetching every message
//           line and searching it with QString::contains.
//   scroll: the list drawn at 50 places spread over it (a page each, as scrolling draws it);
//           against the standard-error pane drawn at the same 50 places.
// Times are wall-clock milliseconds, medians of five.
#include "../PaneLookup.h"
#include "KelvaneMain.h"
#include "NarrowText.h"
#include "OutputPane.h"
#include "ProblemsPanel.h"
#include "RegFileStore.h"
#include "TagJump.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kMessages = 100000;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F> double MedianMs(F&& f) {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return Median(times);
}

volatile qsizetype g_sink;

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    TKelvaneForm form(std::make_unique<RegFileStore>(dir.filePath("registry.reg").toStdString()),
                      QString());
    form.resize(1000, 800);
    form.show();
    form.Problems().SetShown(true);
    OutputPane* const stdOut = Pane(form, "StdOut");
    OutputPane* const stdErr = Pane(form, "StdErr");
    std::string out;
    std::string err;
    const char* const kinds[] = {"error", "warning", "note", "warning"};
    for (int i = 0; i < kMessages; ++i) {
        out += "gcc -c -O2 -Wall src/module" + std::to_string(i) + ".c\n";
        err += "src/module" + std::to_string(i % 1000) + ".c:" + std::to_string(i % 700 + 1) + ":" +
               std::to_string(i % 40 + 1) + ": " + kinds[i % 4] + ": '" + "value" +
               std::to_string(i) + "' undeclared (first use in this function)\n";
    }
    stdOut->AppendBytes(out);
    stdErr->AppendBytes(err);
    stdOut->WaitForCount();
    stdErr->WaitForCount();
    QCoreApplication::processEvents();
    ProblemsPanel& panel = form.Problems();

    const double fill = MedianMs([&] {
        panel.Clear();
        panel.ReadAll();
    });
    if (panel.Model().Total() != kMessages) {
        std::printf("the list holds %d messages, not %d\n", panel.Model().Total(), kMessages);
        return 1;
    }
    const double fillRef = MedianMs([&] {
        qsizetype n = 0;
        for (OutputPane* pane : {stdOut, stdErr})
            for (int64_t line = 0; line < pane->LineCount(); ++line)
                n += kelvane::ParseTagLine(ToNarrow(pane->OutputLine(line))).fileText.size();
        g_sink = n;
    });

    // A filter typed: the keystroke itself, then the turns that find its rows.
    ProblemsModel& model = panel.Model();
    const QString needle = QStringLiteral("7' undeclared");
    double keystroke = 0;
    double longestTurn = 0;
    int turns = 0;
    const double filter = MedianMs([&] {
        QElapsedTimer key;
        key.start();
        model.SetFilter(needle);
        keystroke = double(key.nsecsElapsed()) / 1e6;
        turns = 0;
        for (bool more = true; more; ++turns) {
            QElapsedTimer turn;
            turn.start();
            more = model.FilterSome(8);
            longestTurn = std::max(longestTurn, double(turn.nsecsElapsed()) / 1e6);
        }
        model.SetFilter(QString());
    });
    const int kept = [&] {
        model.SetFilter(needle);
        while (model.FilterSome(1000)) {
        }
        const int rows = model.rowCount();
        model.SetFilter(QString());
        return rows;
    }();
    const double filterRef = MedianMs([&] {
        qsizetype n = 0;
        for (int64_t line = 0; line < stdErr->LineCount(); ++line)
            n += stdErr->OutputLine(line).contains(needle, Qt::CaseInsensitive);
        g_sink = n;
    });

    QTreeView* view = panel.View();
    QScrollBar* listBar = view->verticalScrollBar();
    QScrollBar* paneBar = stdErr->verticalScrollBar();
    auto drawAt = [](QWidget* widget, QScrollBar* bar) {
        for (int i = 0; i < 50; ++i) {
            bar->setValue(int(int64_t(bar->maximum()) * i / 49));
            widget->grab();
        }
    };
    const double scroll = MedianMs([&] { drawAt(view, listBar); }) / 50;
    const double scrollRef = MedianMs([&] { drawAt(stdErr, paneBar); }) / 50;

    std::printf("%-44s %12s %14s\n", "100,000 messages", "list ms", "reference ms");
    std::printf("%-44s %12.1f %14.1f\n", "fill (read both panes' 200,000 lines)", fill, fillRef);
    std::printf("%-44s %12.1f %14.1f\n",
                QStringLiteral("filter to %1 (all turns)").arg(kept).toUtf8().constData(), filter,
                filterRef);
    std::printf("%-44s %12.2f %14s\n", "  its keystroke", keystroke, "");
    std::printf("%-44s %12.2f %14s\n",
                QStringLiteral("  its longest turn (of %1)").arg(turns).toUtf8().constData(),
                longestTurn, "");
    std::printf("%-44s %12.2f %14.2f\n", "draw one page at a place (of 50)", scroll, scrollRef);
    return 0;
}
