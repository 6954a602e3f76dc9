// Reading one output line for a tag jump, on lines built to be slow, printed beside a reference
// measured in the same process:
//   for each shape, ParseTagLine (this platform's forms and the classic rule) on a 1 MB line,
//   against memchr over the same bytes for a byte the line lacks; and the same parse on a
//   quarter of the line, whose time a linear parse cuts to a quarter.
// An argument gives another line length in KiB (1024 when none). Times are the thread's
// processor time, the median of seven.
#include "TagJump.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>
#include <vector>

namespace {

using kelvane::MessageForms;

// text repeated to fill bytes, then tail.
std::string Repeat(const std::string& head, const std::string& text, std::size_t bytes,
                   const std::string& tail) {
    std::string line = head;
    while (line.size() + text.size() <= bytes)
        line += text;
    return line + tail;
}

// The thread's processor time, so that other programs on a busy machine do not count.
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

volatile std::size_t g_sink; // keeps the results alive

double ParseMs(const std::string& line, MessageForms forms) {
    return MedianMs([&] {
        const kelvane::TagPlace place = kelvane::ParseTagLine(line, forms);
        g_sink = place.fileText.size() + static_cast<std::size_t>(place.kind);
    });
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t kib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    if (kib < 4) {
        std::fprintf(stderr, "usage: bench_tagjump_parse [KiB, at least 4]\n");
        return 2;
    }
    const std::size_t bytes = kib << 10;
    const std::string message = "main.c:1: error: x";
    const struct {
        const char* name;
        std::string head, text, tail;
    } shapes[] = {
        {"colons, then a message", "", ":", message},
        {"\"a:\" repeated, then a message", "", "a:", message},
        {"\"a:1\" repeated", "", "a:1", ""},
        {"\":1a\" repeated after a file", "a.c", ":1a", ": x"},
        {"\"a(\" repeated", "", "a(", ""},
        {"\"(1)\" repeated after a file", "a.c", "(1)", ""},
        {"\"File \\\"\" repeated", "", "File \"", ""},
        {"make's report of colons", "make: *** [", "a:", "]"},
        {"include chain of colons", "In file included from ", "a:", ""},
        {"arrow and colons", "  --> ", "a:", ""},
        {"blanks, then a message", "", " ", message},
    };
    std::printf("%-32s %12s %12s %12s %8s %12s\n",
                ("line of " + std::to_string(kib) + " KiB").c_str(), "posix ms", "classic ms",
                "memchr ms", "ratio", "full/quarter");
    for (const auto& shape : shapes) {
        const std::string line = Repeat(shape.head, shape.text, bytes, shape.tail);
        const std::string quarter = Repeat(shape.head, shape.text, bytes / 4, shape.tail);
        const double posix = ParseMs(line, MessageForms::Posix);
        const double classic = ParseMs(line, MessageForms::Classic);
        const double scan =
            MedianMs([&] { g_sink = std::memchr(line.data(), '\n', line.size()) != nullptr; });
        const double small = ParseMs(quarter, MessageForms::Posix);
        std::printf("%-32s %12.3f %12.3f %12.3f %8.1f %12.1f\n", shape.name, posix, classic, scan,
                    scan > 0 ? posix / scan : 0.0, small > 0 ? posix / small : 0.0);
    }
    return 0;
}
