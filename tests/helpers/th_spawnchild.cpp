// th_spawnchild PARENT_MS CHILD_MS: starts a child that keeps the standard
// handles, sleeps CHILD_MS and writes "child done"; the parent writes
// "parent PID" and "child PID" and exits after PARENT_MS. Tests the process
// group stop and the rule that a run lasts while any writer is open.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#ifdef _WIN32

#include <cstring>
#include <string>
#include <windows.h>

// The child is this program again, started as "th_spawnchild --child CHILD_MS".
int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[2])));
        std::printf("child done\n");
        std::fflush(stdout);
        return 0;
    }
    long parentMs = argc > 1 ? std::atol(argv[1]) : 10000;
    long childMs = argc > 2 ? std::atol(argv[2]) : 10000;
    char self[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string line = "\"" + std::string(self, n) + "\" --child " + std::to_string(childMs);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &info)) {
        std::fprintf(stderr, "CreateProcessA failed: %lu\n", GetLastError());
        return 1;
    }
    std::printf("parent %lu\nchild %lu\n", GetCurrentProcessId(), info.dwProcessId);
    std::fflush(stdout);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    std::this_thread::sleep_for(std::chrono::milliseconds(parentMs));
    return 0;
}

#else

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

#endif
