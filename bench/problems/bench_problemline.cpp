// Reading one output line for the problems list, on lines built to be slow, printed beside a
// reference measured in the same process: ReadProblemLine against ParseTagLine (which it
// calls first) on the same 1 MB line, and ReadProblemLine on a quarter of the line, whose
// time a linear reading cuts to a quarter. An argument gives another line length in KiB
// (1024 when none). Times are the thread's processor time, the median of seven.
#include "ProblemLine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <time.h>
#include <vector>

namespace {

std::string Repeat(const std::string& head, const std::string& text, std::size_t bytes,
                   const std::string& tail) {
    std::string line = head;
    while (line.size() + text.size() <= bytes)
        line += text;
    return line + tail;
}

double ThreadMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

template <typename F> double MedianMs(F&& f) {
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
        const double start = ThreadMs();
        f();
        times.push_back(ThreadMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

volatile std::size_t g_sink;

double ReadMs(const std::string& line) {
    return MedianMs([&] {
        const auto problem = kelvane::ReadProblemLine(line, kelvane::MessageForms::Posix);
        g_sink = problem ? problem->text.size() : 0;
    });
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t kib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    if (kib < 4) {
        std::fprintf(stderr, "usage: bench_problemline [KiB, at least 4]\n");
        return 2;
    }
    const std::size_t bytes = kib << 10;
    const struct {
        const char* name;
        std::string head, text, tail;
    } shapes[] = {
        {"a long message text", "main.c:1:2: error: ", "x", ""},
        {"blanks before the kind", "main.c:1:2:", " ", "error: x"},
        {"\"fatal \" repeated", "main.c:1: ", "fatal ", ""},
        {"an unclosed code bracket", "main.c:1: error[", "E", ""},
        {"a code without its colon", "main.c:1: error C", "1", ""},
        {"a long file name", "", "d/", "a.c:1:2: warning: x"},
        {"a long column", "a.c:1:", "1", ": note: x"},
        {"make's report, long target", "make: *** [Makefile:1: ", "t", "] Error 1"},
        {"arrow, long file", "  --> ", "d/", "a.rs:1:2"},
        {"Python, long file", "  File \"", "d/", "a.py\", line 3, in f"},
        {"no message: colons", "", "a:", ""},
    };
    std::printf("%-30s %12s %12s %8s %12s\n", ("line of " + std::to_string(kib) + " KiB").c_str(),
                "problem ms", "tagjump ms", "ratio", "full/quarter");
    for (const auto& shape : shapes) {
        const std::string line = Repeat(shape.head, shape.text, bytes, shape.tail);
        const std::string quarter = Repeat(shape.head, shape.text, bytes / 4, shape.tail);
        const double read = ReadMs(line);
        const double parse = MedianMs([&] {
            g_sink = kelvane::ParseTagLine(line, kelvane::MessageForms::Posix).fileText.size();
        });
        const double small = ReadMs(quarter);
        std::printf("%-30s %12.3f %12.3f %8.1f %12.1f\n", shape.name, read, parse,
                    parse > 0 ? read / parse : 0.0, small > 0 ? read / small : 0.0);
    }
    return 0;
}
