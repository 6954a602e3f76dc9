// Replacing a file on POSIX: a new file beside it, unnamed (O_TMPFILE) where the system has
// them, else made with O_EXCL; flushed, then linked or renamed over the target, the folder
// flushed after; symbolic links followed by hand so that the file they name is the one
// replaced; permissions judged by the mode bits alone; an in-place write where the folder
// takes no new file.
#include "AtomicFile.h"

#include "AtomicFileShared.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace kelvane {

using namespace atomicfile;

namespace {

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool inGroup(gid_t gid) {
    if (gid == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<std::size_t>(i)] == gid)
            return true;
    }
    return false;
}

// The permission bits (of S_IRWXO's shape) that apply to this process, from the mode alone.
mode_t permissionsFor(const struct stat& st) {
    if (st.st_uid == ::geteuid())
        return (st.st_mode & S_IRWXU) >> 6;
    if (inGroup(st.st_gid))
        return (st.st_mode & S_IRWXG) >> 3;
    return st.st_mode & S_IRWXO;
}

// Writes everything that content hands over to fd; the bytes written, or WriteError.
std::size_t writeContent(int fd, const ContentSource& content) {
    BufferedWriter writer([fd](const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return ErrnoCode(n < 0 ? errno : EIO);
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return std::error_code();
    });
    content([&writer](std::string_view piece) { writer.Put(piece); });
    writer.Flush();
    return writer.Written();
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Replaces the content of the file where it stands: its inode, links and mode stay.
WriteMethod writeInPlace(const std::string& target, const ContentSource& content, bool regular) {
    using Kind = CoreError::Kind;
    // A pipe without a reader must not block the program.
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | (regular ? 0 : O_TRUNC));
    if (fd < 0)
        fail(Kind::CannotCreate, "cannot open", target, errno);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Writing over the old bytes before cutting the rest off needs no new space for them.
    std::error_code error;
    try {
        const std::size_t size = writeContent(fd, content);
        if (regular && (::ftruncate(fd, off_t(size)) != 0 || ::fsync(fd) != 0))
            error = ErrnoCode(errno);
    } catch (const WriteError& e) {
        error = e.code;
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0 && !error)
        error = ErrnoCode(errno);
    if (error)
        fail(Kind::WriteFailed, "cannot write", target, error);
    return WriteMethod::InPlace;
}

// The new file that takes the target's place: open as fd, and named path unless it is
// unnamed.
struct Temporary {
    int fd = -1;
    std::string path;
};

// An unnamed file in folder, or -1. It is given a name through /proc, so without /proc it
// is not made.
int createUnnamed(const std::string& folder, mode_t mode) {
#ifdef O_TMPFILE
    if (::access("/proc/self/fd", X_OK) == 0)
        return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
#else
    (void)folder;
    (void)mode;
#endif
    return -1;
}

// A new file beside target, unnamed where the system allows; fd -1 with errno when none can
// be made.
Temporary createTemporary(const std::string& target, mode_t mode) {
    Temporary temp;
    temp.fd = createUnnamed(folderOf(target), mode);
    if (temp.fd >= 0)
        return temp;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp.path = temporaryPath(target).string();
        temp.fd = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (temp.fd >= 0 || errno != EEXIST)
            return temp;
    }
    return temp;
}

// Gives the unnamed file fd the name path; false with errno when it cannot.
bool linkUnnamed(int fd, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

WriteMethod replace(const std::string& target, const struct stat* old, Temporary temp,
                    const ContentSource& content) {
    using Kind = CoreError::Kind;
    auto discard = [&temp] {
        if (temp.fd >= 0)
            ::close(temp.fd);
        temp.fd = -1;
        if (!temp.path.empty())
            ::unlink(temp.path.c_str());
    };
    auto abandon = [&](const char* what, std::error_code error) {
        discard();
        fail(Kind::WriteFailed, what, target, error);
    };
    if (old) {
        // Ownership is kept where the system allows it; the permissions always.
        if (old->st_uid != ::geteuid() || old->st_gid != ::getegid())
            (void)!::fchown(temp.fd, old->st_uid, old->st_gid);
        if (::fchmod(temp.fd, old->st_mode & 07777) != 0)
            abandon("cannot set the mode of", ErrnoCode(errno));
    }
    try {
        writeContent(temp.fd, content);
    } catch (const WriteError& e) {
        abandon("cannot write", e.code);
    } catch (...) {
        discard();
        throw;
    }
    if (::fsync(temp.fd) != 0)
        abandon("cannot write", ErrnoCode(errno));
    if (temp.path.empty()) {
        // A new file takes its name at once; an existing one is replaced by a rename, which
        // needs a name for the new file first.
        if (!old && linkUnnamed(temp.fd, target)) {
            ::close(temp.fd);
            syncFolder(folderOf(target));
            return WriteMethod::Replaced;
        }
        if (!old && errno != EEXIST)
            abandon("cannot create", ErrnoCode(errno));
        for (int attempt = 0; attempt < 100 && temp.path.empty(); ++attempt) {
            const std::string name = temporaryPath(target).string();
            if (linkUnnamed(temp.fd, name))
                temp.path = name;
            else if (errno != EEXIST)
                break;
        }
        if (temp.path.empty())
            abandon("cannot create a temporary file for", ErrnoCode(errno));
    }
    const int closed = ::close(temp.fd);
    temp.fd = -1;
    if (closed != 0)
        abandon("cannot write", ErrnoCode(errno));
    if (::rename(temp.path.c_str(), target.c_str()) != 0)
        abandon("cannot replace", ErrnoCode(errno));
    // Make the rename itself durable; the new file is in place whatever this reports.
    syncFolder(folderOf(target));
    return WriteMethod::Replaced;
}

} // namespace

namespace atomicfile {

unsigned long currentProcessId() {
    return static_cast<unsigned long>(::getpid());
}

// A process of another user, which may not be signalled, runs all the same.
bool processRuns(unsigned long pid) {
    if (pid == 0 || pid > static_cast<unsigned long>(std::numeric_limits<pid_t>::max()))
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace atomicfile

fs::path FollowLinks(const fs::path& path) {
    std::string current = path.string();
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno != ENOENT)
                fail(CoreError::Kind::CannotCreate, "cannot open", current, errno);
            return current;
        }
        if (!S_ISLNK(st.st_mode))
            return current;
        std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            fail(CoreError::Kind::CannotCreate, "cannot read the link", current, errno);
        const std::string link(buffer.data(),
                               std::min(static_cast<std::size_t>(n), buffer.size() - 1));
        if (link.empty() || static_cast<std::size_t>(n) >= buffer.size())
            fail(CoreError::Kind::CannotCreate, "cannot read the link", current, EINVAL);
        if (link[0] == '/' || current.find('/') == std::string::npos)
            current = link;
        else
            current = folderOf(current) + "/" + link;
    }
    fail(CoreError::Kind::CannotCreate, "cannot follow the links of", path, ELOOP);
}

WriteMethod WriteFileAtomically(const fs::path& path, const ContentSource& content,
                                const AtomicWriteOptions& options) {
    using Kind = CoreError::Kind;
    if (path.empty())
        fail(Kind::CannotCreate, "cannot create", path, ENOENT);
    const std::string target = FollowLinks(path).string();

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        fail(Kind::CannotCreate, "cannot open", target, errno);
    if (exists) {
        if (S_ISDIR(old.st_mode))
            fail(Kind::CannotCreate, "cannot create", target, EISDIR);
        if (!(permissionsFor(old) & S_IWOTH))
            fail(Kind::CannotCreate, "cannot write the read-only file", target, EACCES);
        if (!S_ISREG(old.st_mode))
            return writeInPlace(target, content, false);
    }

    const std::string folder = folderOf(target);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) {
        const int error = errno;
        fail(Kind::CannotCreate, "cannot create", target, error);
    }
    int folderError = 0;
    if (!S_ISDIR(dir.st_mode))
        folderError = ENOTDIR;
    else if ((permissionsFor(dir) & (S_IWOTH | S_IXOTH)) != (S_IWOTH | S_IXOTH))
        folderError = EACCES;
    if (folderError == 0) {
        if (options.removeStaleTemporaries)
            removeStaleTemporaries(target);
        const Temporary temp =
            createTemporary(target, exists ? S_IRUSR | S_IWUSR : options.newFileMode);
        if (temp.fd >= 0)
            return replace(target, exists ? &old : nullptr, temp, content);
        folderError = errno;
        if (folderError != EACCES && folderError != EPERM)
            fail(Kind::CannotCreate, "cannot create a temporary file for", target, folderError);
    }
    // The folder takes no new file: only an existing file can still be written, in place.
    if (!exists)
        fail(Kind::CannotCreate, "cannot create", target, folderError);
    return writeInPlace(target, content, true);
}

fs::path NativePath(const std::string& name) {
    return fs::path(name);
}

} // namespace kelvane
