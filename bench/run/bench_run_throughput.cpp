// P1: 200 MiB of `head -c 200M /dev/zero` collected through tessaly into the
// RunSession buffers, against `head -c 200M /dev/zero | cat > /dev/shm/FILE`.
// Goal: ratio <= 1.3. Rounds alternate between the two; the figure is the
// best round of each (least disturbed by other load), the median is printed too.
// Argument: number of rounds, default 7.
#include "bench_common.h"

#include <unistd.h>

using namespace benchrun;

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const uint64_t kBytes = 200ull * 1024 * 1024;
    const std::string launcher = Launcher();
    const std::string shmFile = "/dev/shm/kelvane_bench_" + std::to_string(getpid());

    std::vector<double> ours, reference;
    for (int i = 0; i < rounds; ++i) {
        {
            auto start = Clock::now();
            kelvane::RunSession run;
            StartOrExit(run, launcher, {"head", "-c", "200M", "/dev/zero"}, "P1");
            if (run.RunToEnd() != 0 || run.OutTotal() != kBytes ||
                run.OutBuffer().size() != kBytes) {
                std::fprintf(stderr, "P1: the run did not collect %llu bytes\n",
                             static_cast<unsigned long long>(kBytes));
                return 1;
            }
            ours.push_back(SecondsSince(start));
        } // the buffers are freed inside the next round's reference, not timed here
        {
            auto start = Clock::now();
            if (SpawnAndWait({"/bin/sh", "-c", "head -c 200M /dev/zero | cat > " + shmFile}) != 0) {
                std::fprintf(stderr, "P1: the reference pipeline failed\n");
                return 1;
            }
            reference.push_back(SecondsSince(start));
            unlink(shmFile.c_str());
        }
    }
    double best = *std::min_element(ours.begin(), ours.end());
    double bestReference = *std::min_element(reference.begin(), reference.end());
    PrintFigure("P1 throughput, wall time to collect 200 MiB", best * 1000, bestReference * 1000,
                "ms");
    std::printf("P1 rate: %.0f MiB/s (reference %.0f MiB/s); medians %.0f ms (reference %.0f "
                "ms, ratio %.2f)\n",
                200 / best, 200 / bestReference, Median(ours) * 1000, Median(reference) * 1000,
                Median(ours) / Median(reference));
    return 0;
}
