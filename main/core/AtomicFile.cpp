#include "AtomicFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#endif

namespace fs = std::filesystem;

namespace kelvane {

EFileError::EFileError(Step step, const std::string& what, fs::path file, int errorNumber)
    : std::runtime_error(DescribeFileError(what, file, errorNumber)), m_step(step),
      m_file(std::move(file)), m_errorNumber(errorNumber) {}

std::string DescribeFileError(std::string_view what, const fs::path& file, int errorNumber) {
    std::string text(what);
    text += ' ';
    text += file.string();
    if (errorNumber != 0) {
        text += ": ";
        text += std::strerror(errorNumber);
    }
    return text;
}

namespace {

[[noreturn]] void fail(EFileError::Step step, const char* what, const fs::path& file, int error) {
    throw EFileError(step, what, file, error);
}

constexpr std::size_t kSuffixLength = 6;

bool isSuffixChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "<name>.XXXXXX": six letters or digits, as mkstemp makes them.
std::string temporarySuffix() {
    static const char chars[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static std::mt19937_64 random(
        std::random_device{}() ^
        std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::string suffix = ".";
    for (std::size_t i = 0; i < kSuffixLength; ++i)
        suffix += chars[random() % (sizeof chars - 1)];
    return suffix;
}

bool isTemporaryOf(const std::string& entry, const std::string& target) {
    if (entry.size() != target.size() + 1 + kSuffixLength || !entry.starts_with(target) ||
        entry[target.size()] != '.')
        return false;
    for (std::size_t i = target.size() + 1; i < entry.size(); ++i)
        if (!isSuffixChar(entry[i]))
            return false;
    return true;
}

// Temporary files of target that a killed writer left in its folder.
void removeStaleTemporaries(const fs::path& target) {
    const std::string name = target.filename().string();
    std::error_code ec;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code statError;
        if (isTemporaryOf(entry.path().filename().string(), name) &&
            entry.symlink_status(statError).type() == fs::file_type::regular)
            fs::remove(entry.path(), statError);
    }
}

} // namespace

#ifdef _WIN32

fs::path FollowLinks(const fs::path& path) {
    return path;
}

namespace {

bool writeAll(HANDLE file, std::string_view content) {
    while (!content.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1 << 20));
        DWORD written = 0;
        if (!WriteFile(file, content.data(), chunk, &written, nullptr) || written == 0)
            return false;
        content.remove_prefix(written);
    }
    return true;
}

} // namespace

WriteMethod WriteFileAtomically(const fs::path& path, std::string_view content,
                                const AtomicWriteOptions& options) {
    using Step = EFileError::Step;
    if (path.empty())
        fail(Step::Create, "cannot create", path, ENOENT);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            fail(Step::Create, "cannot create", path, EISDIR);
        if (attributes & FILE_ATTRIBUTE_READONLY)
            fail(Step::Create, "cannot write the read-only file", path, EACCES);
        // A file held open elsewhere cannot be replaced.
        HANDLE probe = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE)
            fail(Step::Create, "cannot open", path, EACCES);
        CloseHandle(probe);
    }
    if (options.removeStaleTemporaries)
        removeStaleTemporaries(path);

    fs::path temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = path;
        temp += temporarySuffix();
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE)
        fail(Step::Create, "cannot create a temporary file for", path, EACCES);
    const bool written = writeAll(file, content) && FlushFileBuffers(file);
    CloseHandle(file);
    // ReplaceFileW keeps the old file's attributes and security.
    const bool replaced =
        written && (exists ? ReplaceFileW(path.c_str(), temp.c_str(), nullptr,
                                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                           : MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != 0);
    if (!replaced) {
        DeleteFileW(temp.c_str());
        fail(Step::Write, "cannot write", path, EIO);
    }
    return WriteMethod::Replaced;
}

#else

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
    using Step = EFileError::Step;
    // A pipe without a reader must not block the program.
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | (regular ? 0 : O_TRUNC));
    if (fd < 0)
        fail(Step::Create, "cannot open", target, errno);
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
        fail(Step::Write, "cannot write", target, error);
    return WriteMethod::InPlace;
}

// A new file beside target; -1 with errno when none can be made.
int createTemporary(const std::string& target, mode_t mode, std::string& tempPath) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = target + temporarySuffix();
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

WriteMethod replace(const std::string& target, const struct stat* old, int fd,
                    const std::string& tempPath, std::string_view content) {
    using Step = EFileError::Step;
    auto abandon = [&](const char* what, int error) {
        ::unlink(tempPath.c_str());
        fail(Step::Write, what, target, error);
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

fs::path FollowLinks(const fs::path& path) {
    std::string current = path.string();
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno != ENOENT)
                fail(EFileError::Step::Create, "cannot open", current, errno);
            return current;
        }
        if (!S_ISLNK(st.st_mode))
            return current;
        std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            fail(EFileError::Step::Create, "cannot read the link", current, errno);
        const std::string link(buffer.data(),
                               std::min(static_cast<std::size_t>(n), buffer.size() - 1));
        if (link.empty() || static_cast<std::size_t>(n) >= buffer.size())
            fail(EFileError::Step::Create, "cannot read the link", current, EINVAL);
        if (link[0] == '/' || current.find('/') == std::string::npos)
            current = link;
        else
            current = folderOf(current) + "/" + link;
    }
    fail(EFileError::Step::Create, "cannot follow the links of", path, ELOOP);
}

WriteMethod WriteFileAtomically(const fs::path& path, std::string_view content,
                                const AtomicWriteOptions& options) {
    using Step = EFileError::Step;
    if (path.empty())
        fail(Step::Create, "cannot create", path, ENOENT);
    const std::string target = FollowLinks(path).string();

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        fail(Step::Create, "cannot open", target, errno);
    if (exists) {
        if (S_ISDIR(old.st_mode))
            fail(Step::Create, "cannot create", target, EISDIR);
        if (!(permissionsFor(old) & S_IWOTH))
            fail(Step::Create, "cannot write the read-only file", target, EACCES);
        if (!S_ISREG(old.st_mode))
            return writeInPlace(target, content, false);
    }

    const std::string folder = folderOf(target);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) {
        const int error = errno;
        fail(Step::Create, "cannot create", target, error);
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
            fail(Step::Create, "cannot create a temporary file for", target, folderError);
    }
    // The folder takes no new file: only an existing file can still be written, in place.
    if (!exists)
        fail(Step::Create, "cannot create", target, folderError);
    return writeInPlace(target, content, true);
}

#endif

} // namespace kelvane
