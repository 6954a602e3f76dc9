// How long saving a large pane takes and how much memory it adds, beside writing the same
// bytes to a file with write and fsync, measured in the same run on a pane of 512 MiB of
// short lines: as collected (POSIX) and with every line break written as CR LF (Windows).
// Each time is the best of three runs; the memory is the growth of the peak resident size
// over the whole run of that figure (the pane itself is in memory before). One line a figure:
//   NAME SIZE: VALUE ms, +VALUE MiB peak (reference VALUE ms, ratio R)
#include "ResultFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

double bestMs(int runs, const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

double peakMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::path("save-bench");
    fs::create_directories(work);
    const std::size_t size = std::size_t(512) << 20;
    std::string pane;
    pane.reserve(size);
    while (pane.size() + 14 <= size)
        pane += "kelvane-flood\n";
    const std::string target = (work / "result.txt").string();

    double peak = peakMiB();
    const double reference = bestMs(3, [&] {
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string_view rest = pane;
        while (!rest.empty()) {
            const ssize_t n = ::write(fd, rest.data(), rest.size());
            if (n <= 0)
                break;
            rest.remove_prefix(std::size_t(n));
        }
        ::fsync(fd);
        ::close(fd);
    });
    const double referencePeak = peakMiB() - peak;
    std::printf("write+fsync %zu MiB: %.0f ms, +%.1f MiB peak\n", size >> 20, reference,
                referencePeak);

    for (const auto breaks : {kelvane::SavedBreaks::AsCollected, kelvane::SavedBreaks::CrLf}) {
        peak = peakMiB();
        const double ms = bestMs(3, [&] {
            kelvane::SaveResultFile(target, [&](const kelvane::ContentSink& sink) {
                kelvane::WriteResultFile(
                    kelvane::SaveArea::StdOut, breaks,
                    [&](const kelvane::ContentSink& out) {
                        kelvane::WriteSavedBytes(pane, breaks, out);
                    },
                    [](const kelvane::ContentSink&) {}, sink);
            });
        });
        std::printf("save %s %zu MiB: %.0f ms, +%.1f MiB peak (reference %.0f ms, ratio %.2f)\n",
                    breaks == kelvane::SavedBreaks::CrLf ? "with CR LF" : "as collected",
                    size >> 20, ms, peakMiB() - peak, reference, ms / reference);
    }
    fs::remove_all(work);
    return 0;
}
