// P5: running `true` through RunSession and tessaly (Start to Wait, the loop a
// GUI would run) against a direct posix_spawnp + waitpid of `true`.
// Goal: ratio <= 2.5. Median over the iterations (argument, default 300),
// the two alternating so that other load hits both alike.
#include "bench_common.h"

using namespace benchrun;

int main(int argc, char** argv) {
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const std::string launcher = Launcher();
    // Warm the caches of both paths.
    for (int i = 0; i < 10; ++i) {
        kelvane::RunSession run;
        StartOrExit(run, launcher, {"true"}, "P5");
        run.RunToEnd();
        SpawnAndWait({"true"});
    }
    std::vector<double> ours, reference;
    for (int i = 0; i < iterations; ++i) {
        auto start = Clock::now();
        {
            kelvane::RunSession run;
            StartOrExit(run, launcher, {"true"}, "P5");
            while (!run.Finished()) {
                run.WaitForActivity(-1);
                run.ReadOut();
                run.ReadErr();
                run.ReadLauncherReport(); // else its socket stays readable and this loop spins
                run.SettleIfQuiet();
            }
            if (run.Wait() != 0) {
                std::fprintf(stderr, "P5: the launcher failed\n");
                return 1;
            }
        }
        ours.push_back(SecondsSince(start));
        start = Clock::now();
        SpawnAndWait({"true"});
        reference.push_back(SecondsSince(start));
    }
    PrintFigure("P5 latency of running `true`", Median(ours) * 1e6, Median(reference) * 1e6, "us");
    return 0;
}
