// The output pane on its own: loading compiler-like text in 64 KiB chunks,
// a single line without breaks, switching the encoding and the automatic
// guess of one, and 100 MB of output of every shape (`shapes`, or `shapes
// "<name>"` for one), each beside a reference measured in the same run.
// Figures only; nothing passes or fails.
#include "AppLook.h"
#include "OutputPane.h"
#include "PaneAccessible.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t kChunk = 65536;

std::string CompilerText(size_t size) {
    std::string text;
    text.reserve(size + 256);
    for (int i = 0; text.size() < size; ++i) {
        const std::string file =
            "src/module" + std::to_string(i % 37) + "/unit" + std::to_string(i % 911) + ".cpp";
        switch (i % 4) {
        case 0:
            text += file + ":" + std::to_string(i % 5000) + ":17: warning: unused variable 'value" +
                    std::to_string(i) + "' [-Wunused-variable]\n";
            break;
        case 1:
            text += "  " + std::to_string(i % 5000) + " |     int value" + std::to_string(i) +
                    " = compute(argument, other_argument);\n";
            break;
        case 2:
            text += "      |         ^~~~~~~~~~\n";
            break;
        default:
            text += "g++ -O2 -Wall -c " + file + " -o build/" + std::to_string(i) + ".o\n";
        }
    }
    text.resize(size);
    return text;
}

long StatusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size() + 1));
    }
    return -1;
}

// Peak memory from here on: the kernel's high-water mark is reset.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// CPU time of the whole process (workers included), for a loaded machine.
double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double Ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

double WriteFloor(const std::string& text, bool print = true) {
    const QString path = QStringLiteral("/dev/shm/kelvane-bench-%1").arg(getpid());
    const double cpu = CpuMs();
    QElapsedTimer t;
    t.start();
    FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    for (size_t at = 0; at < text.size(); at += kChunk)
        std::fwrite(text.data() + at, 1, std::min(kChunk, text.size() - at), f);
    std::fclose(f);
    const double ms = Ms(t);
    QFile::remove(path);
    if (print)
        std::printf(
            "     floor: write %zu MB to /dev/shm in 64 KiB chunks: %.0f ms (cpu %.0f ms)\n",
            text.size() >> 20, ms, CpuMs() - cpu);
    return ms;
}

struct Load {
    double cpuMs = 0;
    double appendMs = 0;
    double totalMs = 0;
    double longestGapMs = 0;
    int64_t rows = 0;
};

// Appends in chunks and lets the window process its events after each, as a
// run does; the longest gap is the longest time between two such turns.
Load LoadPane(OutputPane& pane, const std::string& text) {
    Load load;
    const double cpu = CpuMs();
    QElapsedTimer total;
    total.start();
    QElapsedTimer gap;
    gap.start();
    for (size_t at = 0; at < text.size(); at += kChunk) {
        pane.AppendBytes(std::string_view(text).substr(at, kChunk));
        QApplication::processEvents();
        load.longestGapMs = std::max(load.longestGapMs, Ms(gap));
        gap.restart();
    }
    load.appendMs = Ms(total);
    while (pane.IsCounting()) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        load.longestGapMs = std::max(load.longestGapMs, Ms(gap));
        gap.restart();
    }
    load.rows = pane.ScreenLineCount();
    pane.viewport()->repaint();
    load.totalMs = Ms(total);
    load.cpuMs = CpuMs() - cpu;
    return load;
}

void CompilerLoad(size_t size, bool plainTextReference) {
    const std::string text = CompilerText(size);
    const double floor = WriteFloor(text);
    ResetPeak();
    const long base = StatusKiB("VmHWM:");
    Load load;
    {
        OutputPane pane;
        pane.resize(800, 600);
        pane.show();
        load = LoadPane(pane, text);
        const long peak = StatusKiB("VmHWM:") - base;
        std::printf(
            "%4zu MB compiler text: pane %.0f ms (cpu %.0f ms, appends %.0f ms, %lld rows), floor "
            "%.0f ms: %.1f x the floor; longest gap between events %.1f ms; peak memory above "
            "baseline %.0f MiB = %.2f x the size\n",
            size >> 20, load.totalMs, load.cpuMs, load.appendMs, (long long)load.rows, floor,
            load.totalMs / floor, load.longestGapMs, peak / 1024.0, peak * 1024.0 / double(size));
    }
    if (plainTextReference) {
        QPlainTextEdit edit;
        edit.resize(800, 600);
        edit.show();
        const QString decoded = QString::fromUtf8(text.data(), qsizetype(text.size()));
        const double cpu = CpuMs();
        QElapsedTimer t;
        t.start();
        edit.setPlainText(decoded);
        QApplication::processEvents();
        std::printf(
            "%4zu MB reference: QPlainTextEdit::setPlainText %.0f ms (cpu %.0f ms; the pane "
            "took %.2f x of it)\n",
            size >> 20, Ms(t), CpuMs() - cpu, load.totalMs / Ms(t));
    }
}

void SingleLine(size_t size) {
    std::string text(size, 'y');
    for (size_t i = 1; i < size; i += 2)
        text[i] = char('a' + i % 26);
    const double floor = WriteFloor(text);
    OutputPane pane;
    pane.resize(800, 600);
    pane.show();
    const Load load = LoadPane(pane, text);
    QElapsedTimer t;
    t.start();
    pane.verticalScrollBar()->setValue(0);
    pane.viewport()->repaint();
    const double topMs = Ms(t);
    t.restart();
    pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->maximum() / 2);
    pane.viewport()->repaint();
    const double middleMs = Ms(t);
    std::printf("%4zu MB single line: appends %.0f ms, counted %.0f ms (cpu %.0f ms, %lld rows), "
                "floor %.0f ms; longest gap %.1f ms; paint of the first screen %.1f ms, of the "
                "middle %.1f ms\n",
                size >> 20, load.appendMs, load.totalMs, load.cpuMs, (long long)load.rows, floor,
                load.longestGapMs, topMs, middleMs);
}

void SwitchEncoding(size_t size) {
    const std::string text = CompilerText(size);
    OutputPane pane;
    pane.resize(800, 600);
    pane.show();
    LoadPane(pane, text);
    pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->maximum() / 3);
    pane.viewport()->repaint();
    QElapsedTimer t;
    t.start();
    pane.SetEncoding(PaneEncoding::ShiftJis);
    pane.viewport()->repaint();
    const double repaintMs = Ms(t);
    pane.WaitForCount();
    const double countMs = Ms(t);
    // Reference: the same repaint with nothing changed.
    t.restart();
    pane.viewport()->repaint();
    std::printf(
        "%4zu MB switch UTF-8 -> Shift_JIS: repainted in %.1f ms (a plain repaint %.1f ms); "
        "recounted on workers in %.0f ms\n",
        size >> 20, repaintMs, Ms(t), countMs);
}

// The automatic guess over the most it looks at (1 MiB of one line), for
// bytes of several kinds: the whole guess (the detector and three readings),
// the readings alone, and beside them the scan for line breaks that runs over
// every byte of the output.
void Guess() {
    constexpr size_t kSize = 1u << 20;
    std::string sjis;
    while (sjis.size() < kSize)
        sjis += "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67";
    std::string random(kSize, '\0');
    uint32_t x = 12345;
    for (char& c : random) {
        x = x * 1103515245 + 12345;
        c = char(x >> 24);
    }
    const struct {
        const char* name;
        std::string bytes;
    } kinds[] = {
        {"Shift_JIS", sjis.substr(0, kSize)},
        {"random bytes", random},
        {"0x8F (EUC-JP three-byte leads)", std::string(kSize, '\x8f')},
        {"0xE3 (UTF-8 leads, never completed)", std::string(kSize, '\xe3')},
        {"0xFF", std::string(kSize, '\xff')},
    };
    (void)ReadAs(Charset::ShiftJis, "x"); // the decoders' tables, built once
    (void)ReadAs(Charset::EucJp, "x");
    for (const auto& k : kinds) {
        QElapsedTimer t;
        t.start();
        const Charset guess = GuessCharset(k.bytes);
        const double guessMs = Ms(t);
        t.restart();
        int64_t invalid = 0;
        for (const Charset c : {Charset::Utf8, Charset::ShiftJis, Charset::EucJp})
            invalid += ReadAs(c, k.bytes).invalid;
        const double readMs = Ms(t);
        t.restart();
        const int64_t breaks = CountLineBreaks(k.bytes);
        const double scanMs = Ms(t);
        std::printf("guess of 1 MiB of %s: %.1f ms (charset %d), of which its three readings "
                    "%.1f ms (%lld invalid); a scan of it for line breaks %.2f ms (%lld)\n",
                    k.name, guessMs, int(guess), readMs, (long long)invalid, scanMs,
                    (long long)breaks);
    }
}

// What a screen reader asks of a loaded pane: the character count (the
// first one counts every line, later ones only what came since), the text of
// a line in the middle, the caret at the end. Against the pane's own load
// and a bare decode of the same bytes to a QString.
void Accessible(size_t size) {
    const std::string text = CompilerText(size);
    OutputPane pane;
    MakePaneAccessible(&pane, QStringLiteral("stdout"), QString());
    pane.resize(800, 600);
    pane.show();
    const Load load = LoadPane(pane, text);
    QAccessibleTextInterface* iface = QAccessible::queryAccessibleInterface(&pane)->textInterface();
    QElapsedTimer t;
    t.start();
    const int count = iface->characterCount();
    const double firstMs = Ms(t);
    pane.AppendBytes(std::string_view(text).substr(0, kChunk));
    t.restart();
    const int more = iface->characterCount();
    const double nextMs = Ms(t);
    t.restart();
    int a = 0;
    int b = 0;
    const QString line = iface->textAtOffset(count / 2, QAccessible::LineBoundary, &a, &b);
    const double lineMs = Ms(t);
    pane.SetSelection(int64_t(pane.Bytes().size()), int64_t(pane.Bytes().size()));
    t.restart();
    const int caret = iface->cursorPosition();
    const double caretMs = Ms(t);
    t.restart();
    const QString decoded = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const double decodeMs = Ms(t);
    std::printf(
        "%4zu MB accessible text: first count %.0f ms (%d units), after 64 KiB more "
        "%.2f ms (%d), a middle line %.2f ms (%lld units), the caret at the end %.2f ms "
        "(%d); reference: the pane's load %.0f ms, QString::fromUtf8 %.0f ms (%lld units)\n",
        size >> 20, firstMs, count, nextMs, more, lineMs, (long long)line.size(), caretMs, caret,
        load.totalMs, decodeMs, (long long)decoded.size());
}

// Output of every shape, 100 MB each, appended in 64 KiB pieces until
// counted: time beside the floor (the same pieces written to /dev/shm),
// peak memory above the baseline beside the output, the longest gap.
void Shapes(const std::string& only) {
    constexpr size_t kSize = 100'000'000;
    const auto repeat = [](const std::string& unit) {
        std::string s;
        s.reserve(kSize + unit.size());
        while (s.size() < kSize)
            s += unit;
        s.resize(kSize);
        return s;
    };
    uint32_t x = 5;
    std::string random(kSize, '\0');
    for (char& c : random) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    const struct {
        const char* name;
        std::function<std::string()> make;
    } shapes[] = {
        {"2-byte lines", [&] { return repeat("y\n"); }},
        {"64-byte lines", [&] { return repeat(CompilerText(1 << 20)); }},
        {"4 KiB lines", [&] { return repeat(std::string(4095, 'a') + '\n'); }},
        {"one 100 MB line", [&] { return std::string(kSize, 'x'); }},
        {"random bytes", [&] { return random; }},
        {"lone CRs", [&] { return std::string(kSize, '\r'); }},
        {"mixed CR LF", [&] { return repeat("a line\r\nanother\rand one more\n"); }},
    };
    // The CPU time (workers included) tells the cost apart from the load of
    // other processes on a shared machine.
    std::printf("%-16s %8s %8s %6s %8s %9s %9s %6s %7s %12s\n", "shape", "ms", "floor ms", "ratio",
                "cpu ms", "peak MiB", "out MiB", "ratio", "gap ms", "rows");
    for (const auto& shape : shapes) {
        if (!only.empty() && only != shape.name)
            continue;
        const std::string text = shape.make();
        const double floor = WriteFloor(text, false);
        ResetPeak();
        const long base = StatusKiB("VmHWM:");
        OutputPane pane;
        pane.resize(800, 600);
        pane.show();
        const Load load = LoadPane(pane, text);
        const double peakMiB = double(StatusKiB("VmHWM:") - base) / 1024.0;
        const double outMiB = double(kSize) / (1 << 20);
        std::printf("%-16s %8.0f %8.0f %6.2f %8.0f %9.1f %9.1f %6.2f %7.1f %12lld\n", shape.name,
                    load.totalMs, floor, load.totalMs / floor, load.cpuMs, peakMiB, outMiB,
                    peakMiB / outMiB, load.longestGapMs, (long long)load.rows);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The panes' font, as the program gives it to them.
    SubstituteWindowsFaceNames();
    QFont font(QStringLiteral("ＭＳ ゴシック"));
    font.setPointSize(10);
    QApplication::setFont(font);
    // One case by name, or all of them.
    const std::string only = argc > 1 ? argv[1] : "";
    const auto run = [&](const char* name, auto&& body) {
        if (only.empty() || only == name)
            body();
    };
    run("load10", [] { CompilerLoad(10u << 20, true); });
    run("load100", [] { CompilerLoad(100u << 20, false); });
    run("line1", [] { SingleLine(1u << 20); });
    run("line100", [] { SingleLine(100u << 20); });
    run("switch", [] { SwitchEncoding(100u << 20); });
    run("guess", [] { Guess(); });
    run("access", [] { Accessible(100u << 20); });
    // shapes may be followed by the name of one shape.
    run("shapes", [&] { Shapes(argc > 2 ? argv[2] : ""); });
    return 0;
}
