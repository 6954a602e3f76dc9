// F8 through a large output, offscreen, printed beside a reference measured in
// the same process:
//   F8 scan: 20 MB of build output without a message in the standard-output
//            pane and one message at the end of the standard-error pane, so
//            the step reads every line; against a loop that only fetches the
//            text of every line of both panes.
//   F8 over long lines: a line of 1 MB (then 4 MB) of "a:" that names no file,
//            then one of colons that ends in a message, in the standard-output
//            pane; F8 from the top reads the first and stops on the second.
//            Against fetching the text of both lines; a linear step takes
//            four times as long on the 4 MB lines.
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
#include <string>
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

    // Long lines that a careless message reader goes over again at each colon.
    double hostile[2] = {};
    for (int i = 0; i < 2; ++i) {
        const int bytes = (1 << 20) << (2 * i);
        std::string text;
        for (int n = 0; n < bytes / 2; ++n)
            text += "a:";
        text += "x\n" + std::string(bytes, ':') + "main.c:1: error: x\n";
        stdOut->Clear();
        stdErr->Clear();
        stdOut->AppendBytes(text);
        stdOut->WaitForCount();
        stdErr->WaitForCount();
        QCoreApplication::processEvents();
        std::vector<double> longSteps;
        std::vector<double> longRefs;
        for (int turn = 0; turn < 5; ++turn) {
            stdOut->SetSelection(0, 0);
            stdOut->setFocus();
            QElapsedTimer t;
            t.start();
            form.TagJumps().NextMessageItemClick();
            longSteps.push_back(double(t.nsecsElapsed()) / 1e6);
            if (stdOut->SelectedText().size() != bytes + 18) {
                std::printf("F8 did not stop on the long message\n");
                return 1;
            }
            QElapsedTimer r;
            r.start();
            const qsizetype chars = stdOut->OutputLine(0).size() + stdOut->OutputLine(1).size();
            longRefs.push_back(double(r.nsecsElapsed()) / 1e6);
            if (chars == 0)
                return 1;
        }
        hostile[i] = Median(longSteps);
        const double longRef = Median(longRefs);
        std::printf("F8 over two %d MB lines: %.1f ms (reference %.1f ms fetching both lines, "
                    "ratio %.2f)\n",
                    bytes >> 20, hostile[i], longRef, longRef > 0 ? hostile[i] / longRef : 0.0);
    }
    std::printf("F8 over long lines, 4 MB against 1 MB: %.2f times as long\n",
                hostile[0] > 0 ? hostile[1] / hostile[0] : 0.0);
    return 0;
}
