// F8 through a large output, offscreen, printed beside a reference measured in
// the same process:
//   F8 scan: 20 MB of build output without a message in the standard-output
//            pane and one message at the end of the standard-error pane, so
//            the step reads every line; against a loop that only fetches the
//            text of every line of both panes.
#include "../PaneLookup.h"
#include "KelvaneMain.h"
#include "OutputPane.h"
#include "RegFileStore.h"
#include "TagJumpNav.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Lines a build writes that name no file and line: commands, progress, "tool: text".
QString BuildOutput(int bytes) {
    const char* const kinds[] = {
        "gcc -c -O2 -Wall -Isrc/include src/module%1.c -o build/module%1.o",
        "checking whether feature %1 is enabled... yes",
        "ar: creating build/libmodule%1.a",
        "[%1%] Building C object CMakeFiles/app.dir/src/module.c.o (step 3)",
    };
    QString text;
    text.reserve(bytes + 100);
    for (int i = 0; text.size() < bytes; ++i)
        text += QString::fromLatin1(kinds[i % 4]).arg(i % 100) + u'\n';
    return text;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    TKelvaneForm form(std::make_unique<RegFileStore>(dir.filePath("registry.reg").toStdString()),
                      QString());
    form.resize(800, 600);
    form.show();
    OutputPane* const stdOut = Pane(form, "StdOut");
    OutputPane* const stdErr = Pane(form, "StdErr");
    stdOut->AppendBytes(BuildOutput(20 << 20).toStdString());
    stdOut->WaitForCount();
    stdErr->AppendBytes("make: Entering directory\nsrc/last.c:7:3: error: x\n");
    QCoreApplication::processEvents();

    std::vector<double> steps;
    std::vector<double> refs;
    for (int i = 0; i < 5; ++i) {
        stdOut->SetSelection(0, 0);
        stdOut->setFocus();
        QElapsedTimer t;
        t.start();
        form.TagJumps().NextMessageItemClick();
        steps.push_back(double(t.nsecsElapsed()) / 1e6);
        if (stdErr->SelectedText() != QStringLiteral("src/last.c:7:3: error: x")) {
            std::printf("F8 did not reach the message\n");
            return 1;
        }

        QElapsedTimer r;
        r.start();
        qsizetype chars = 0;
        for (const OutputPane* pane : {stdOut, stdErr})
            for (int64_t line = 0; line < pane->LineCount(); ++line)
                chars += pane->OutputLine(line).size();
        refs.push_back(double(r.nsecsElapsed()) / 1e6);
        if (chars == 0)
            return 1;
    }
    const double step = Median(steps);
    const double ref = Median(refs);
    std::printf("F8 scan of 20 MB, %d lines: %.1f ms (reference %.1f ms reading every line, "
                "ratio %.2f)\n",
                int(stdOut->LineCount()), step, ref, ref > 0 ? step / ref : 0.0);
    return 0;
}
