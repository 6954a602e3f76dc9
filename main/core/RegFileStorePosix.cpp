// The settings file store's system half on POSIX: reading without waiting on anything but a
// regular file, folders private to their user, the lock by flock on a file of its own, the
// default file below $XDG_CONFIG_HOME.
#include "RegFileStoreShared.h"

#include "CoreError.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace regfile {

namespace {

// Not being there is no failure: a missing file, or a folder on its path that is missing or
// is a file.
bool isAbsent(int error) {
    return error == ENOENT || error == ENOTDIR;
}

} // namespace

// Opening does not wait (a FIFO without a writer would block for good), and anything but a
// regular file is reported and left alone.
std::optional<ReadFailure> readFile(const fs::path& file, std::string& bytes) {
    bytes.clear();
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (isAbsent(errno))
            return std::nullopt;
        return ReadFailure{"cannot read", kelvane::ErrnoCode(errno)};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return ReadFailure{"cannot read", kelvane::ErrnoCode(e)};
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadFailure{"not a regular file:", {}};
    }
    bytes.reserve(std::size_t(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            int e = errno;
            ::close(fd);
            return ReadFailure{"cannot read", kelvane::ErrnoCode(e)};
        }
        if (got == 0)
            break;
        bytes.append(buf, std::size_t(got));
    }
    ::close(fd);
    return std::nullopt;
}

// The folders made are readable by their owner only.
void makeFolders(const fs::path& folder) {
    fs::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            fail(partial, "cannot create folder", errno);
    }
}

// The lock is taken on a file of its own, which stays: the settings file is replaced by a
// rename, so a lock on it would be held on a file that is no longer in place, and removing the
// lock file after use would let a writer that waits on the removed file and one that creates a
// new one both go ahead. A symbolic link in its place is not followed: the lock would touch or
// make the file it names, and writing without the lock could lose another window's save, so the
// save stops with a message that names the link.
FileLock::FileLock(const fs::path& file, std::chrono::milliseconds timeout) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int e = errno;
        struct stat st {};
        if (e == ELOOP && ::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            throw kelvane::CoreError(kelvane::CoreError::Kind::Io,
                                     "the lock file " + file.string() +
                                         " is a symbolic link, which is not followed; remove it "
                                         "to let the settings be saved",
                                     file.string(), kelvane::ErrnoCode(e));
        fail(file, "cannot open lock file", e);
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        if (e != EWOULDBLOCK && e != EINTR) {
            ::close(fd);
            fail(file, "cannot lock", e);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            fail(file, "another program holds the lock", e);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_handle = fd;
}

FileLock::~FileLock() {
    ::close(static_cast<int>(m_handle)); // closing releases the lock
}

fs::path defaultSettingsPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    if (xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : "/";
        }
        base = fs::path(home) / ".config";
    }
    return base / "kelvane" / "registry.reg";
}

} // namespace regfile
