// th_sleep [--ignore-term] MS: sleeps MS milliseconds; --ignore-term makes it
// ignore SIGTERM (to test the escalation to SIGKILL). Prints "ready" first.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
    int i = 1;
    if (i < argc && std::strcmp(argv[i], "--ignore-term") == 0) {
#ifdef SIGTERM
        std::signal(SIGTERM, SIG_IGN);
#endif
        ++i;
    }
    long ms = i < argc ? std::atol(argv[i]) : 1000;
    std::printf("ready\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 0;
}
