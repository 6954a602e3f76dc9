// Shared bits of the run benchmarks: finding tessaly, timing, the figure line.
#pragma once

#include "Runner.h"
#include "SystemSetup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace benchrun {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline std::string Launcher() {
    std::string launcher = kelvane::FindLauncher(kelvane::OwnExecutableDir());
    if (launcher.empty()) {
        std::fprintf(stderr, "tessaly not found beside the benchmark or on PATH\n");
        std::exit(1);
    }
    return launcher;
}

// Starts a run through the launcher; a failed start ends the benchmark with its reason.
inline void StartOrExit(kelvane::RunSession& run, const std::string& launcher,
                        const std::vector<std::string>& args, const char* figure) {
    try {
        run.Start(launcher, args);
    } catch (const kelvane::CoreError& e) {
        std::fprintf(stderr, "%s: %s\n", figure, e.what());
        std::exit(1);
    }
}

// Starts argv (searched on PATH) directly and waits for it; returns its exit status.
inline int SpawnAndWait(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// NAME: VALUE UNIT (reference VALUE UNIT, ratio R)
inline void PrintFigure(const char* name, double value, double reference, const char* unit) {
    std::printf("%s: %.3f %s (reference %.3f %s, ratio %.2f)\n", name, value, unit, reference, unit,
                reference > 0 ? value / reference : 0.0);
    std::fflush(stdout);
}

} // namespace benchrun
