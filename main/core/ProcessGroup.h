// The POSIX processes and descriptors of one run, below RunSession: the
// launcher started in a process group of its own on fresh pipes and a status
// socket, its pidfd, and whether a group still has a live member. RunSession
// (Runner.h) keeps the state of the run; this unit keeps none.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kelvane {

// The size asked for each output pipe (a hint the system may refuse).
inline constexpr size_t kPipeSize = 1024 * 1024;

// Closes fd when it is open and sets it to -1.
void CloseFd(int& fd);

// A launcher just started: its process id, which is also its group's id, and
// Kelvane's ends of its pipes and status socket (non-blocking, close-on-exec).
struct SpawnedLauncher {
    pid_t pid = -1;
    int outFd = -1;
    int errFd = -1;
    int statusFd = -1;
    int inFd = -1; // the write end of its standard input, when kept (non-blocking)
};

// Starts launcher (an absolute path) with args as argv[1..] in a new process
// group, signal dispositions and mask reset to the defaults, in workDir when
// it is not empty. Its stdout and stderr go to two pipes (enlarged to
// kPipeSize where the system allows); stdin is a pipe whose write end is
// closed at once, or kept for Kelvane with keepInput; the launcher's end of the status socket is
// kStatusFd, named in its environment (CommandStatus.h). No other descriptor is inherited. A
// failure throws CoreError (CannotStart, the launcher as its subject, the errno) with every end
// closed.
SpawnedLauncher SpawnLauncher(const std::string& launcher, const std::vector<std::string>& args,
                              const std::string& workDir, bool keepInput = false);

// A pidfd of pid, readable once it has ended; -1 when the kernel has no pidfd_open.
int OpenPidFd(pid_t pid);

// Whether a process of group pgid still runs, zombies aside (on Linux, from
// the process table in /proc); true when that cannot be told.
bool GroupHasLiveMember(pid_t pgid);

} // namespace kelvane
