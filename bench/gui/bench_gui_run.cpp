// Runs commands through the main window, offscreen, and prints each figure
// beside a reference measured in the same process:
//   P2 idle:    CPU time of the program while the command is `sleep 3`
//   P3 load:    10 MB of compiler-like text from run to panes loaded and counted,
//               against a bare QPlainTextEdit::setPlainText of the same text
//   P4 large:   100 MB of such text: the longest gap between two processed
//               events during the collection, and peak memory against the size
//   P5 latency: `true` from RunCommand to panes loaded, against a direct spawn
//               and wait of `true`
#include "KelvaneMain.h"
#include "ui_KelvaneMain.h"

#include "Runner.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

void Summary(const char* name, double value, const char* unit, double reference,
             const char* refUnit) {
    std::printf("%s: %.3f %s (reference %.3f %s, ratio %.2f)\n", name, value, unit, reference,
                refUnit, reference > 0 ? value / reference : 0.0);
    std::fflush(stdout);
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long PeakRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Lines of 60 to 100 characters, every tenth about 500, like a compiler's output.
QByteArray CompilerText(size_t bytes, unsigned seed) {
    std::mt19937 rng(seed);
    QByteArray text;
    text.reserve(qsizetype(bytes + 600));
    int line = 0;
    while (size_t(text.size()) < bytes) {
        const int length = (++line % 10 == 0) ? 480 + int(rng() % 40) : 60 + int(rng() % 41);
        QByteArray l = QByteArray("src/module") + QByteArray::number(line % 97) + ".c(" +
                       QByteArray::number(line) + "): warning C4" +
                       QByteArray::number(100 + line % 900) + ": ";
        while (l.size() < length)
            l += "conversion from 'int' to 'short', possible loss of data ";
        l.truncate(length);
        text += l + '\n';
    }
    return text;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double DirectSpawnMs(const char* program) {
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(program), nullptr};
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString binDir = QCoreApplication::applicationDirPath();
    TKelvaneForm form(dir.filePath("registry.reg"), binDir + "/tessaly");
    form.resize(800, 600);
    form.show();
    QCoreApplication::processEvents();

    // P2: the window waits for the command without spending CPU.
    {
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = CpuSeconds();
        form.RunCommand("sleep 3");
        const double cpu = CpuSeconds() - cpu0;
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        Summary("P2 idle CPU during sleep 3", 100.0 * cpu / seconds, "% of wall", 1.0, "% goal");
    }

    // P3: 10 MB from run to panes loaded, against setPlainText alone.
    {
        const QByteArray text = CompilerText(10u << 20, 1);
        QFile f(dir.filePath("p3.txt"));
        f.open(QIODevice::WriteOnly);
        f.write(text);
        f.close();
        std::vector<double> runs;
        std::vector<double> refs;
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer t;
            t.start();
            form.RunCommand("cat " + f.fileName());
            runs.push_back(double(t.nsecsElapsed()) / 1e6);

            QPlainTextEdit bare;
            bare.resize(form.form().StdOut->size());
            bare.setFont(form.form().StdOut->font());
            bare.show();
            const QString decoded = QString::fromUtf8(text);
            QElapsedTimer r;
            r.start();
            bare.setPlainText(decoded);
            refs.push_back(double(r.nsecsElapsed()) / 1e6);
        }
        Summary("P3 load 10 MB run to panes", Median(runs), "ms", Median(refs), "ms setPlainText");
    }

    // P4: 100 MB; the window keeps answering while it collects.
    {
        const QByteArray text = CompilerText(100u << 20, 2);
        QFile f(dir.filePath("p4.txt"));
        f.open(QIODevice::WriteOnly);
        f.write(text);
        f.close();
        qint64 longestGap = 0;
        QElapsedTimer gap;
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (form.IsRunning() && gap.isValid())
                longestGap = std::max(longestGap, gap.elapsed());
            gap.restart();
        });
        const long rss0 = PeakRssKiB();
        QElapsedTimer t;
        t.start();
        gap.start();
        tick.start();
        form.RunCommand("cat " + f.fileName());
        tick.stop();
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        const double outMiB = double(text.size()) / (1 << 20);
        std::printf("P4 large: 100 MB completed in %.2f s, %s\n", seconds,
                    form.StatusPanel(2)->text().toUtf8().constData());
        Summary("P4 longest gap between events while collecting", double(longestGap), "ms", 100.0,
                "ms goal");
        Summary("P4 peak memory", double(PeakRssKiB()) / 1024.0, "MiB", outMiB, "MiB of output");
        std::printf("(peak memory before the run: %.1f MiB)\n", double(rss0) / 1024.0);
    }

    // P5: the latency of a trivial command.
    {
        std::vector<double> runs;
        std::vector<double> refs;
        for (int i = 0; i < 50; ++i) {
            QElapsedTimer t;
            t.start();
            form.RunCommand("true");
            runs.push_back(double(t.nsecsElapsed()) / 1e6);
            refs.push_back(DirectSpawnMs("true"));
        }
        Summary("P5 latency of true", Median(runs), "ms", Median(refs), "ms direct spawn");
    }
    form.close();
    return 0;
}
