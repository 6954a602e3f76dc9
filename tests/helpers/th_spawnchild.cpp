// th_spawnchild PARENT_MS CHILD_MS: forks a child that keeps the standard
// handles, sleeps CHILD_MS and writes "child done"; the parent writes
// "parent PID" and "child PID" and exits after PARENT_MS. Tests the process
// group stop and the rule that a run lasts while any writer is open.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
    long parentMs = argc > 1 ? std::atol(argv[1]) : 10000;
    long childMs = argc > 2 ? std::atol(argv[2]) : 10000;
    std::fflush(stdout);
    pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(childMs));
        std::printf("child done\n");
        std::fflush(stdout);
        _exit(0);
    }
    std::printf("parent %ld\nchild %ld\n", static_cast<long>(getpid()), static_cast<long>(child));
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(parentMs));
    return 0;
}
