// P2: CPU time of the collecting process while the command is a silent
// `sleep 3`, with a WaitForActivity-based loop as the GUI's event loop would
// run it (and with RunToEnd, which wakes every 100 ms for its progress call).
// Goal: at most 1 % of the wall time.
#include "bench_common.h"

#include <sys/resource.h>

using namespace benchrun;

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Returns CPU time as a percentage of wall time for one run of `sleep 3`.
template <typename Loop> double MeasurePercent(const std::string& launcher, Loop loop) {
    double cpu0 = CpuSeconds();
    auto start = Clock::now();
    kelvane::RunSession run;
    StartOrExit(run, launcher, {"sleep", "3"}, "P2");
    loop(run);
    double wall = SecondsSince(start);
    return 100 * (CpuSeconds() - cpu0) / wall;
}

} // namespace

int main() {
    const std::string launcher = Launcher();
    double eventLoop = MeasurePercent(launcher, [](kelvane::RunSession& run) {
        while (!run.Finished()) {
            run.WaitForActivity(-1);
            run.ReadOut();
            run.ReadErr();
            run.ReadLauncherReport();
            run.SettleIfQuiet();
        }
        run.Wait();
    });
    double runToEnd =
        MeasurePercent(launcher, [](kelvane::RunSession& run) { run.RunToEnd([] {}); });

    double cpu0 = CpuSeconds();
    auto start = Clock::now();
    SpawnAndWait({"sleep", "3"});
    double direct = 100 * (CpuSeconds() - cpu0) / SecondsSince(start);

    PrintFigure("P2 idle CPU while `sleep 3` runs (WaitForActivity loop)", eventLoop, 1.0,
                "% of wall");
    std::printf("P2 idle CPU with RunToEnd: %.3f %% of wall; direct posix_spawn+waitpid: %.3f "
                "%% of wall\n",
                runToEnd, direct);
    return 0;
}
