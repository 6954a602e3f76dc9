// Find next over 100 MB of output, beside memmem over the same bytes (the
// needle's own bytes, case kept: the floor of any search), measured in the
// same run; then a miss through a real pane (offscreen), with the longest
// time the event loop was kept from turning meanwhile.
#include "OutputPane.h"
#include "PaneSearch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr size_t kSize = size_t(100) << 20;

double Ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// Lines of a build log: commands, warnings with their context, progress.
std::string CompilerText() {
    std::string text;
    text.reserve(kSize + 200);
    for (int i = 0; text.size() < kSize; ++i) {
        const std::string file =
            "src/module" + std::to_string(i % 97) + "/unit" + std::to_string(i % 13) + ".cpp";
        switch (i % 4) {
        case 0:
            text += file + ":" + std::to_string(i % 900 + 1) +
                    ":12: warning: unused variable 'count' [-Wunused-variable]\n";
            break;
        case 1:
            text += "  " + std::to_string(i % 900 + 1) + " |     int count = 0;\n";
            break;
        case 2:
            text += "[" + std::to_string(i % 100) + "%] Building CXX object " + file + ".o\n";
            break;
        default:
            text += "g++ -O2 -Wall -c " + file + " -o build/" + std::to_string(i) + ".o\n";
        }
    }
    text.resize(kSize);
    return text;
}

// Japanese messages in Shift_JIS.
std::string ShiftJisText() {
    // "警告: 変数 'count' は使われていません" and "ファイルを読み込みました"
    const std::string lines[] = {
        "src/main.c:12: \x8c\x78\x8d\x90: \x95\xcf\x90\x94 'count' \x82\xcd\x8e\x67\x82\xed\x82"
        "\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\r\n",
        "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xdc\x82\xb5"
        "\x82\xbd\r\n"};
    std::string text;
    text.reserve(kSize + 200);
    for (int i = 0; text.size() < kSize; ++i)
        text += lines[i % 2];
    text.resize(kSize);
    return text;
}

// The same build log with colours, as compilers write to a terminal: every
// line is searched as shown, character by character.
std::string ColouredText() {
    std::string text;
    text.reserve(kSize + 200);
    for (int i = 0; text.size() < kSize; ++i)
        text += "\x1b[1msrc/unit" + std::to_string(i % 97) +
                ".cpp:12:\x1b[0m \x1b[35mwarning:\x1b[0m unused variable 'count'\n";
    text.resize(kSize);
    return text;
}

template <typename F> double Best(F&& f) {
    double best = 1e18;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, Ms(t));
    }
    return best;
}

// Only the cases whose name holds this, when it is given.
const char* g_only = nullptr;

bool Chosen(const char* what) {
    return !g_only || std::strstr(what, g_only);
}

void Compare(const char* what, const std::string& text, const std::string& bytes,
             const QString& needle, Charset charset) {
    if (!Chosen(what))
        return;
    const PaneMatcher matcher(needle.toStdU32String(), charset);
    volatile int64_t sink = 0;
    const double floor = Best([&] {
        const void* hit = memmem(text.data(), text.size(), bytes.data(), bytes.size());
        sink = hit ? static_cast<const char*>(hit) - text.data() : -1;
    });
    const int64_t expected = sink;
    const double ours = Best([&] {
        const auto m = matcher.FindNext(text, 0);
        sink = m ? m->start : -1;
    });
    std::printf("%-44s find %7.1f ms  memmem %7.1f ms  ratio %.2f  (%s)\n", what, ours, floor,
                ours / floor, sink == expected ? "same match" : "DIFFERENT MATCH");
}

// A miss over 100 MB in a real pane: the window's longest pause while it runs.
void ThroughThePane(const char* what, const std::string& text, const QString& needle) {
    if (!Chosen(what))
        return;
    OutputPane pane;
    pane.resize(800, 600);
    pane.show();
    pane.AppendBytes(text);
    pane.WaitForCount();
    QApplication::processEvents();
    pane.SetSelection(0, 0);
    QElapsedTimer clock;
    clock.start();
    double last = 0;
    double longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = Ms(clock);
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    int lastPercent = -1;
    QObject::connect(&pane, &OutputPane::findProgress, [&](int p) { lastPercent = p; });
    QEventLoop loop;
    QObject::connect(&pane, &OutputPane::findFinished, &loop, &QEventLoop::quit);
    const OutputPane::FindOutcome outcome = pane.StartFind(needle);
    const double startMs = Ms(clock);
    if (outcome == OutputPane::FindOutcome::Running)
        loop.exec();
    longest = std::max(longest, startMs);
    std::printf("%-44s through the pane: %7.1f ms, longest pause of the window %.1f ms, "
                "progress shown %s\n",
                what, Ms(clock), longest,
                lastPercent >= 0 ? QString::number(lastPercent).append('%').toUtf8().constData()
                                 : "no (under half a second)");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc > 1)
        g_only = argv[1]; // e.g. "coloured"
    std::printf("(the machine is shared: figures vary with the load of other users; "
                "best of 3)\n");
    std::string compiler = CompilerText();
    // A word that occurs rarely: three times, the last near the end.
    const std::string rare = "zerodivisionguard";
    for (size_t at : {kSize / 3, kSize / 3 * 2, kSize - 100})
        compiler.replace(at, rare.size(), rare);
    Compare("100 MB build log, rare word (first of 3)", compiler, rare,
            QStringLiteral("ZeroDivisionGuard"), Charset::Utf8);
    Compare("100 MB build log, word never there", compiler, "undefinedreference",
            QStringLiteral("undefinedreference"), Charset::Utf8);
    Compare("100 MB build log, common first letter", compiler, "unused variable 'counter'",
            QStringLiteral("unused variable 'counter'"), Charset::Utf8);
    Compare("100 MB build log, 2 letters", compiler, "qz", QStringLiteral("qz"), Charset::Utf8);

    const std::string sjis = ShiftJisText();
    // "未定義の参照" (undefined reference), never there.
    const std::string missing = "\x96\xa2\x92\xe8\x8b\x60\x82\xcc\x8e\x51\x8f\xc6";
    Compare("100 MB Shift_JIS, Japanese word never there", sjis, missing,
            QString::fromUtf8("\u672a\u5b9a\u7fa9\u306e\u53c2\u7167"), Charset::ShiftJis);

    const std::string coloured = ColouredText();
    Compare("100 MB coloured build log (every line shown)", coloured, "undefinedreference",
            QStringLiteral("undefinedreference"), Charset::Utf8);
    // Every letter of the word in every line: each line searched as shown.
    Compare("100 MB coloured, word of letters in every line", coloured, "countcount",
            QStringLiteral("countcount"), Charset::Utf8);
    // Words that a colour would split in every line, never there: every line
    // through a copy of its shown bytes.
    Compare("100 MB coloured, words a colour splits", coloured, "warning: unusable",
            QStringLiteral("warning: unusable"), Charset::Utf8);

    ThroughThePane("100 MB build log, word never there", compiler,
                   QStringLiteral("undefinedreference"));
    ThroughThePane("100 MB coloured build log, never there", coloured,
                   QStringLiteral("undefinedreference"));
    return 0;
}
