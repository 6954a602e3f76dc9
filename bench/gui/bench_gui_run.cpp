// Runs commands through the main window, offscreen, and prints each figure
// beside a reference measured in the same process:
//   P2 idle:    CPU time of the program while the command is `sleep 3`
//   P3 load:    10 MB of compiler-like text from run to panes shown and
//               counted, against the same output written to a file on
//               /dev/shm (the floor) and a bare QPlainTextEdit::setPlainText
//   P4 large:   100 MB of such text: time against the floor, peak memory
//               above the baseline as a multiple of the output, and the
//               longest gap between two processed events during run and load
//   one line:   100 MB without a line break, the same figures
//   live:       median time from a line written by the command to the pane
//               painting it, over 100 lines, against the goal of 100 ms
//   P5 latency: `true` from RunCommand to panes loaded, against a direct spawn
//               and wait of `true`
// Arguments name the figures to measure (p2 p3 p4 line live p5); none: all.
#include "../PaneLookup.h"
#include "EditCommands.h"
#include "KelvaneMain.h"
#include "OutputPane.h"
#include "RegFileStore.h"
#include "RunController.h"

#include "Runner.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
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

// Resident memory now, from /proc.
double RssMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

double NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

// Closes a freshly written input file once it is on the disk: the system
// writing it back in the background would otherwise slow the runs measured.
void WrittenThrough(QFile& f) {
    f.flush();
    ::fsync(f.handle());
    f.close();
}

// The floor: the same output written by the same program to a file on /dev/shm.
double FloorMs(const QString& input) {
    const QByteArray script =
        "cat '" + QFile::encodeName(input) + "' > /dev/shm/kelvane-bench-floor";
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                    const_cast<char*>(script.constData()), nullptr};
    if (posix_spawnp(&pid, "sh", nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    std::remove("/dev/shm/kelvane-bench-floor");
    return ms;
}

// One run of `cat file` through the window until both panes are counted:
// the time, the longest gap between two events of a 5 ms timer meanwhile,
// and the peak of resident memory above what it was before the run.
struct RunFigures {
    double ms = 0;
    qint64 longestGapMs = 0;
    double peakAboveMiB = 0;
    double cpuMs = 0; // this process's CPU time, worker threads included
    QString lines;
};
RunFigures RunCommandAndLoad(TKelvaneForm& form, const QString& command) {
    form.Edits().aClearItemClick();
    QCoreApplication::processEvents();
    const double rss0 = RssMiB();
    double peak = rss0;
    RunFigures f;
    QElapsedTimer gap;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        f.longestGapMs = std::max(f.longestGapMs, gap.restart());
        peak = std::max(peak, RssMiB());
    });
    OutputPane* panes[] = {Pane(form, "StdOut"), Pane(form, "StdErr")};
    QElapsedTimer t;
    const double cpu0 = CpuSeconds();
    t.start();
    gap.start();
    tick.start();
    form.RunCommand(command);
    while (panes[0]->IsCounting() || panes[1]->IsCounting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    f.ms = double(t.nsecsElapsed()) / 1e6;
    f.cpuMs = (CpuSeconds() - cpu0) * 1e3;
    tick.stop();
    f.peakAboveMiB = std::max(peak, RssMiB()) - rss0;
    f.lines = form.StatusPanel(TKelvaneForm::OutLinesPanel)->text();
    return f;
}

RunFigures RunAndLoad(TKelvaneForm& form, const QString& file) {
    return RunCommandAndLoad(form, "cat " + file);
}

// The process's peak of resident memory so far, from /proc.
double PeakRssMiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kb = 0;
            status >> kb;
            return kb / 1024;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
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
    std::printf("(the machine is shared: figures vary with the load of other users)\n");
    QTemporaryDir dir;
    const QString binDir = QCoreApplication::applicationDirPath();
    TKelvaneForm form(std::make_unique<RegFileStore>(dir.filePath("registry.reg").toStdString()),
                      binDir + "/tessaly");
    form.resize(800, 600);
    form.show();
    QCoreApplication::processEvents();
    const QStringList wanted = app.arguments().mid(1);
    auto want = [&](const char* name) {
        return wanted.isEmpty() || wanted.contains(QLatin1String(name));
    };

    // P2: the window waits for the command without spending CPU.
    if (want("p2")) {
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = CpuSeconds();
        form.RunCommand("sleep 3");
        const double cpu = CpuSeconds() - cpu0;
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        Summary("P2 idle CPU during sleep 3", 100.0 * cpu / seconds, "% of wall", 1.0, "% goal");
    }

    // P3: 10 MB from run to panes shown and counted, against the floor and
    // against setPlainText alone.
    if (want("p3")) {
        const QByteArray text = CompilerText(10u << 20, 1);
        QFile f(dir.filePath("p3.txt"));
        f.open(QIODevice::WriteOnly);
        f.write(text);
        WrittenThrough(f);
        std::vector<double> runs;
        std::vector<double> floors;
        std::vector<double> refs;
        for (int i = 0; i < 5; ++i) {
            runs.push_back(RunAndLoad(form, f.fileName()).ms);
            floors.push_back(FloorMs(f.fileName()));

            QPlainTextEdit bare;
            bare.resize(Pane(form, "StdOut")->size());
            bare.setFont(Pane(form, "StdOut")->font());
            bare.show();
            const QString decoded = QString::fromUtf8(text);
            QElapsedTimer r;
            r.start();
            bare.setPlainText(decoded);
            refs.push_back(double(r.nsecsElapsed()) / 1e6);
        }
        Summary("P3 10 MB run to panes shown and counted", Median(runs), "ms", Median(floors),
                "ms floor (cat to /dev/shm)");
        Summary("P3 10 MB run to panes shown and counted", Median(runs), "ms", Median(refs),
                "ms setPlainText alone");
    }

    // P4: 100 MB; the window keeps answering while it collects and counts.
    // The median of three runs, each beside a floor measured next to it.
    if (want("p4")) {
        const QByteArray text = CompilerText(100u << 20, 2);
        QFile f(dir.filePath("p4.txt"));
        f.open(QIODevice::WriteOnly);
        f.write(text);
        WrittenThrough(f);
        const double outMiB = double(text.size()) / (1 << 20);
        std::vector<double> runs;
        std::vector<double> floors;
        std::vector<double> cpu;
        RunFigures worst;
        for (int i = 0; i < 3; ++i) {
            floors.push_back(FloorMs(f.fileName()));
            const RunFigures run = RunAndLoad(form, f.fileName());
            runs.push_back(run.ms);
            cpu.push_back(run.cpuMs);
            worst.lines = run.lines;
            worst.peakAboveMiB = std::max(worst.peakAboveMiB, run.peakAboveMiB);
            worst.longestGapMs = std::max(worst.longestGapMs, run.longestGapMs);
        }
        std::printf("P4 100 MB: %s\n", worst.lines.toUtf8().constData());
        Summary("P4 100 MB run to panes shown and counted", Median(runs), "ms", Median(floors),
                "ms floor (cat to /dev/shm)");
        Summary("P4 CPU time of Kelvane during run and load", Median(cpu), "ms", Median(floors),
                "ms floor (cat to /dev/shm)");
        Summary("P4 peak memory above the baseline (highest of 3)", worst.peakAboveMiB, "MiB",
                outMiB, "MiB of output");
        Summary("P4 longest gap between events during run and load (longest of 3)",
                double(worst.longestGapMs), "ms", 50.0, "ms goal");
    }

    // One line of 100 MB without a break.
    if (want("line")) {
        QFile f(dir.filePath("line.txt"));
        f.open(QIODevice::WriteOnly);
        const QByteArray chunk(1 << 20, 'x');
        for (int i = 0; i < 100; ++i)
            f.write(chunk);
        WrittenThrough(f);
        const double floor = FloorMs(f.fileName());
        const RunFigures run = RunAndLoad(form, f.fileName());
        std::printf("one 100 MB line: %s\n", run.lines.toUtf8().constData());
        Summary("one 100 MB line run to panes shown and counted", run.ms, "ms", floor,
                "ms floor (cat to /dev/shm)");
        Summary("one 100 MB line longest gap between events", double(run.longestGapMs), "ms", 50.0,
                "ms goal");
    }
    form.Edits().aClearItemClick();

    // Output of every shape, 100 MB each: time beside the floor (the best
    // of three each), peak memory beside the output, the longest gap between
    // events (the worst of three each).
    if (want("shapes")) {
        std::mt19937 rng(5);
        const auto make = [&](int number, const std::function<QByteArray()>& piece) {
            QFile f(dir.filePath(QStringLiteral("shape%1.txt").arg(number)));
            f.open(QIODevice::WriteOnly);
            qint64 written = 0;
            while (written < 100'000'000) {
                QByteArray p = piece();
                p.truncate(qsizetype(std::min<qint64>(p.size(), 100'000'000 - written)));
                written += f.write(p);
            }
            WrittenThrough(f);
            return f.fileName();
        };
        const auto repeat = [](const QByteArray& unit) {
            return [unit] {
                QByteArray b;
                while (b.size() < (1 << 20))
                    b += unit;
                return b;
            };
        };
        const QByteArray compiler = CompilerText(1 << 20, 3);
        const struct {
            const char* name;
            std::function<QByteArray()> piece;
        } shapes[] = {
            {"2-byte lines", repeat("y\n")},
            {"64-byte lines", [&] { return compiler; }},
            {"4 KiB lines", repeat(QByteArray(4095, 'a') + '\n')},
            {"one 100 MB line", repeat(QByteArray(1 << 20, 'x'))},
            {"random bytes",
             [&] {
                 QByteArray b(1 << 20, Qt::Uninitialized);
                 for (char& c : b)
                     c = char(rng());
                 return b;
             }},
            {"lone CRs", repeat(QByteArray(1 << 20, '\r'))},
            {"mixed CR LF", repeat("a line\r\nanother\rand one more\n")},
        };
        std::printf("%-16s %10s %10s %6s %10s %10s %6s %8s  %s\n", "shape", "ms", "floor ms",
                    "ratio", "peak MiB", "out MiB", "ratio", "gap ms", "lines");
        // KELVANE_BENCH_SHAPE=<part of a name> measures only the shapes so named.
        const QByteArray only = qgetenv("KELVANE_BENCH_SHAPE");
        for (const auto& shape : shapes) {
            if (!only.isEmpty() && !QByteArray(shape.name).contains(only))
                continue;
            const QString file = make(int(&shape - shapes), shape.piece);
            // The best of three runs beside the best of three floors, each
            // measured next to a run: on a shared machine one figure alone
            // may catch another user's burst. Memory and gaps: the worst.
            double floor = 0;
            RunFigures run;
            for (int i = 0; i < 3; ++i) {
                const double f = FloorMs(file);
                const RunFigures r = RunAndLoad(form, file);
                // Each run too: the first in the process also loads what
                // stays for later ones (the glyphs of a font it measures).
                std::printf("  %s, run %d: %.0f ms (floor %.0f ms), peak %.1f MiB\n", shape.name,
                            i + 1, r.ms, f, r.peakAboveMiB);
                floor = i == 0 ? f : std::min(floor, f);
                run.ms = i == 0 ? r.ms : std::min(run.ms, r.ms);
                run.peakAboveMiB = std::max(run.peakAboveMiB, r.peakAboveMiB);
                run.longestGapMs = std::max(run.longestGapMs, r.longestGapMs);
                run.lines = r.lines;
            }
            const double outMiB = 100'000'000.0 / (1 << 20);
            std::printf("%-16s %10.0f %10.0f %6.2f %10.1f %10.1f %6.2f %8lld  %s\n", shape.name,
                        run.ms, floor, run.ms / floor, run.peakAboveMiB, outMiB,
                        run.peakAboveMiB / outMiB, static_cast<long long>(run.longestGapMs),
                        run.lines.toUtf8().constData());
            QFile::remove(file);
        }
    }

    // Memory given back: resident memory before a 100 MB run, after it, and
    // after the next small run.
    if (want("giveback")) {
        for (const char* shape : {"2-byte lines", "64-byte lines"}) {
            QFile f(dir.filePath("giveback.txt"));
            f.open(QIODevice::WriteOnly);
            const QByteArray piece = shape[0] == '2'
                                         ? QByteArray(1 << 20, '\n').replace('\n', "y\n")
                                         : CompilerText(1 << 20, 4);
            for (qint64 written = 0; written < 100'000'000;)
                written += f.write(
                    piece.left(qsizetype(std::min<qint64>(piece.size(), 100'000'000 - written))));
            WrittenThrough(f);
            form.Edits().aClearItemClick();
            form.RunCommand("echo hi");
            while (Pane(form, "StdOut")->IsCounting())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            const double before = RssMiB();
            RunAndLoad(form, f.fileName());
            const double after = RssMiB();
            form.Edits().aClearItemClick();
            form.RunCommand("echo hi");
            QCoreApplication::processEvents();
            const double next = RssMiB();
            std::printf("given back after 100 MB of %s: before %.1f MiB, after the run %.1f MiB, "
                        "after the next small run %.1f MiB\n",
                        shape, before, after, next);
            Summary("memory kept after the next small run", next - before, "MiB", 20.0, "MiB goal");
            f.remove();
        }
    }

    // Live output: each line carries the time it was written; it counts as
    // shown when the pane paints after having taken it.
    if (want("live")) {
        struct PaintProbe final : QObject {
            OutputPane* pane = nullptr;
            int64_t lineTaken = 0;
            std::vector<double> latencies;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() != QEvent::Paint)
                    return false;
                const double now = NowNs();
                for (; lineTaken + 1 < pane->LineCount(); ++lineTaken) {
                    bool ok = false;
                    const double written = pane->OutputLine(lineTaken).toDouble(&ok);
                    if (ok)
                        latencies.push_back((now - written) / 1e6);
                }
                return false;
            }
        } probe;
        probe.pane = Pane(form, "StdOut");
        probe.pane->viewport()->installEventFilter(&probe);
        form.RunCommand("sh -c \"for i in $(seq 100); do date +%s%N; sleep 0.03; done\"");
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        probe.pane->viewport()->removeEventFilter(&probe);
        std::printf("live: %zu lines seen painted\n", probe.latencies.size());
        if (!probe.latencies.empty())
            Summary("live latency, median from write to paint", Median(probe.latencies), "ms",
                    100.0, "ms goal");
    }

    // Opt-in only (bench_gui_run spill6g; run it under ulimit -v 3000000):
    // 6 GB of compiler-like lines, far more than the panes keep in memory,
    // beside the same command writing to a file in the temporary folder
    // (where the panes' bytes go), and the peak of resident memory.
    if (wanted.contains(QLatin1String("spill6g"))) {
        QFile script(dir.filePath("spill6g.sh"));
        script.open(QIODevice::WriteOnly);
        script.write("yes 'a line of a compiler message of a typical length' | head -c \"$1\"\n");
        script.close();
        const QByteArray floorFile = QFile::encodeName(QDir::tempPath()) + "/kelvane-bench-floor";
        const QByteArray floorCommand =
            "sh '" + QFile::encodeName(script.fileName()) + "' 6000000000 > " + floorFile;
        QElapsedTimer t;
        t.start();
        pid_t pid = 0;
        char* args[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                        const_cast<char*>(floorCommand.constData()), nullptr};
        if (posix_spawnp(&pid, "sh", nullptr, nullptr, args, environ) == 0)
            waitpid(pid, nullptr, 0);
        const double floor = double(t.nsecsElapsed()) / 1e6;
        std::remove(floorFile.constData());
        const RunFigures run = RunCommandAndLoad(form, "sh " + script.fileName() + " 6000000000");
        OutputPane* out = Pane(form, "StdOut");
        std::printf("6 GB: %lld bytes collected, in a temporary file: %s, %s\n",
                    static_cast<long long>(out->ByteCount()), out->InFile() ? "yes" : "no",
                    run.lines.toUtf8().constData());
        Summary("6 GB run to panes shown and counted", run.ms, "ms", floor,
                "ms floor (to a file in the temporary folder)");
        Summary("6 GB run peak RSS of the process", PeakRssMiB(), "MiB", 1024.0, "MiB goal");
        Summary("6 GB run longest gap between events", double(run.longestGapMs), "ms", 50.0,
                "ms goal");
        form.Edits().aClearItemClick();
    }

    // P5: the latency of a trivial command.
    if (want("p5")) {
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
