// th_detach [--double-fork] [--ignore-term] [--stay=MS] [--pidfile=FILE] MS
// Starts a process that leaves this one's process group and session (setsid)
// but keeps the standard handles, sleeps MS milliseconds and writes
// "detached done". --double-fork detaches it through an intermediate process
// that ends at once, so it is orphaned at once. --ignore-term makes it ignore
// SIGTERM. It writes "detached PID" (and the pid alone to FILE, for a script
// that must end it); then this process writes "started" and ends after
// --stay milliseconds (at once by default).
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

[[noreturn]] void RunDetached(bool ignoreTerm, long ms) {
    ::setsid();
    if (ignoreTerm)
        std::signal(SIGTERM, SIG_IGN);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    std::printf("detached done\n");
    std::fflush(stdout);
    _exit(0);
}

} // namespace

int main(int argc, char** argv) {
    bool doubleFork = false, ignoreTerm = false;
    long stayMs = 0;
    const char* pidFile = nullptr;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--double-fork") == 0)
            doubleFork = true;
        else if (std::strcmp(argv[i], "--ignore-term") == 0)
            ignoreTerm = true;
        else if (std::strncmp(argv[i], "--stay=", 7) == 0)
            stayMs = std::atol(argv[i] + 7);
        else if (std::strncmp(argv[i], "--pidfile=", 10) == 0)
            pidFile = argv[i] + 10;
    }
    const long ms = i < argc ? std::atol(argv[i]) : 10000;

    // The detached process's pid comes back on a pipe, also through the
    // intermediate process of a double fork.
    int report[2];
    if (::pipe(report) != 0) {
        std::perror("pipe");
        return 1;
    }
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        ::close(report[0]);
        if (doubleFork) {
            const pid_t grandchild = ::fork();
            if (grandchild > 0) {
                [[maybe_unused]] auto n = ::write(report[1], &grandchild, sizeof grandchild);
                _exit(0);
            }
            if (grandchild < 0)
                _exit(1);
        } else {
            const pid_t self = ::getpid();
            [[maybe_unused]] auto n = ::write(report[1], &self, sizeof self);
        }
        ::close(report[1]);
        RunDetached(ignoreTerm, ms);
    }
    ::close(report[1]);
    pid_t detached = -1;
    ssize_t n;
    do {
        n = ::read(report[0], &detached, sizeof detached);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (doubleFork)
        ::waitpid(child, nullptr, 0);
    if (n != static_cast<ssize_t>(sizeof detached)) {
        std::fprintf(stderr, "no detached process\n");
        return 1;
    }
    if (pidFile) {
        if (std::FILE* f = std::fopen(pidFile, "w")) {
            std::fprintf(f, "%ld\n", static_cast<long>(detached));
            std::fclose(f);
        }
    }
    std::printf("detached %ld\nstarted\n", static_cast<long>(detached));
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(stayMs));
    return 0;
}
