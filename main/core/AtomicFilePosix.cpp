// Replacing a file on POSIX: a new file beside it made with O_EXCL, flushed and renamed over
// it, the folder flushed after; symbolic links followed by hand so that the file they name is
// the one replaced; permissions judged by the mode bits alone; an in-place write where the
// folder takes no new file.
#include "AtomicFile.h"

#include "AtomicFileShared.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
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

bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Replaces the content of the file where it stands: its inode, links and mode stay.
WriteMethod writeInPlace(const std::string& target, std::string_view content, bool regular) {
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
    bool ok = writeAll(fd, content);
    if (ok && regular)
        ok = ::ftruncate(fd, off_t(content.size())) == 0 && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok)
        fail(Kind::WriteFailed, "cannot write", target, error);
    return WriteMethod::InPlace;
}

// A new file beside target; -1 with errno when none can be made.
int createTemporary(const std::string& target, mode_t mode, std::string& tempPath) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = temporaryPath(target).string();
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

WriteMethod replace(const std::string& target, const struct stat* old, int fd,
                    const std::string& tempPath, std::string_view content) {
    using Kind = CoreError::Kind;
    auto abandon = [&](const char* what, int error) {
        ::unlink(tempPath.c_str());
        fail(Kind::WriteFailed, what, target, error);
    };
    bool ok = true;
    int error = 0;
    if (old) {
        // Ownership is kept where the system allows it; the permissions always.
        if (old->st_uid != ::geteuid() || old->st_gid != ::getegid())
            (void)!::fchown(fd, old->st_uid, old->st_gid);
        if (::fchmod(fd, old->st_mode & 07777) != 0) {
            error = errno;
            ::close(fd);
            abandon("cannot set the mode of", error);
        }
    }
    ok = writeAll(fd, content) && ::fsync(fd) == 0;
    error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok)
        abandon("cannot write", error);
    if (::rename(tempPath.c_str(), target.c_str()) != 0)
        abandon("cannot replace", errno);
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

WriteMethod WriteFileAtomically(const fs::path& path, std::string_view content,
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
        std::string tempPath;
        const int fd =
            createTemporary(target, exists ? S_IRUSR | S_IWUSR : options.newFileMode, tempPath);
        if (fd >= 0)
            return replace(target, exists ? &old : nullptr, fd, tempPath, content);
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
