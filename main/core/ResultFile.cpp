#include "ResultFile.h"

#ifdef _WIN32
#include <algorithm>
#include <windows.h>
#else
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#endif

namespace kelvane {

std::string ToCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string ResultFileContent(SaveArea area, std::string_view stdOut, std::string_view stdErr) {
    switch (area) {
    case SaveArea::StdOut:
        return ToCrLf(stdOut);
    case SaveArea::StdErr:
        return ToCrLf(stdErr);
    case SaveArea::Both:
        break;
    }
    // The separator is written even when standard output already ends its last line.
    return ToCrLf(stdOut) + "\r\n" + ToCrLf(stdErr);
}

std::string SaveErrorMessage(SaveError error, std::string_view path) {
    switch (error) {
    case SaveError::CannotCreate:
        return "ファイル " + std::string(path) + " を作成できません";
    case SaveError::WriteError:
        return "ファイル書き込みエラー";
    case SaveError::None:
        break;
    }
    return {};
}

std::string WithDefaultExtension(std::string_view fileName, PathStyle style) {
    std::string name(fileName);
    if (!FileNamePart(name, 'N', style).empty() && FileNamePart(name, 'E', style).empty())
        name += ".txt";
    return name;
}

#ifdef _WIN32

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

SaveError SaveResultFile(const std::string& path, std::string_view content) {
    char full[MAX_PATH];
    char* filePart = nullptr;
    const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, &filePart);
    if (path.empty() || length == 0 || length >= MAX_PATH || filePart == nullptr)
        return SaveError::CannotCreate;
    const std::string folder(full, filePart);

    const DWORD attributes = GetFileAttributesA(full);
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists) {
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
            return SaveError::CannotCreate;
        // A file held open elsewhere cannot be replaced.
        HANDLE probe = CreateFileA(full, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE)
            return SaveError::CannotCreate;
        CloseHandle(probe);
    }

    char temp[MAX_PATH];
    if (!GetTempFileNameA(folder.c_str(), "kvn", 0, temp))
        return SaveError::CannotCreate;
    HANDLE file =
        CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileA(temp);
        return SaveError::CannotCreate;
    }
    const bool written = writeAll(file, content) && FlushFileBuffers(file);
    CloseHandle(file);
    // ReplaceFileA keeps the old file's attributes and security.
    const bool replaced =
        written && (exists ? ReplaceFileA(full, temp, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                          nullptr, nullptr) != 0
                           : MoveFileExA(temp, full, MOVEFILE_WRITE_THROUGH) != 0);
    if (!replaced) {
        DeleteFileA(temp);
        return SaveError::WriteError;
    }
    return SaveError::None;
}

#else

namespace {

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that path names once symbolic links are followed; it need not exist yet.
bool followLinks(const std::string& path, std::string& target) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return false;
            target = current;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            target = current;
            return true;
        }
        std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buffer.size())
            return false;
        const std::string link(buffer.data(), static_cast<std::size_t>(n));
        if (link.empty())
            return false;
        if (link[0] == '/' || current.find('/') == std::string::npos)
            current = link;
        else
            current = folderOf(current) + "/" + link;
    }
    return false;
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

// The permission bits (of S_IRWXO's shape) that apply to this process, from the mode alone:
// the superuser is held to them as well, so that a file marked read-only stays so.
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

// A device or pipe: written where it is, since renaming a file over it would replace it.
SaveError writeInPlace(const std::string& target, std::string_view content) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return SaveError::CannotCreate;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const bool written = writeAll(fd, content);
    return (::close(fd) == 0 && written) ? SaveError::None : SaveError::WriteError;
}

// A new file beside target, named after it; -1 when none can be made.
int createTempBeside(const std::string& target, mode_t mode, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1);
    // Keep the name within the usual 255-byte limit.
    const std::string stem = "." + name.substr(0, 200) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto ticks = static_cast<unsigned long long>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        const unsigned long long seed =
            ticks ^ (static_cast<unsigned long long>(::getpid()) << 20) ^ (counter++ * 2654435761u);
        tempPath = folder + stem + std::to_string(seed % 100000000ULL) + ".tmp";
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

SaveError SaveResultFile(const std::string& path, std::string_view content) {
    std::string target;
    if (path.empty() || !followLinks(path, target))
        return SaveError::CannotCreate;

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        return SaveError::CannotCreate;
    if (exists) {
        if (S_ISDIR(old.st_mode) || !(permissionsFor(old) & S_IWOTH))
            return SaveError::CannotCreate;
        if (!S_ISREG(old.st_mode))
            return writeInPlace(target, content);
    }
    const std::string folder = folderOf(target);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) ||
        (permissionsFor(dir) & (S_IWOTH | S_IXOTH)) != (S_IWOTH | S_IXOTH))
        return SaveError::CannotCreate;

    std::string tempPath;
    const int fd = createTempBeside(target, exists ? S_IRUSR | S_IWUSR : 0666, tempPath);
    if (fd < 0)
        return SaveError::CannotCreate;
    bool ok = true;
    if (exists) {
        // Ownership is kept where the system allows it; the permissions always.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            (void)!::fchown(fd, old.st_uid, old.st_gid);
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    }
    ok = ok && writeAll(fd, content) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tempPath.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return SaveError::WriteError;
    }
    syncFolder(folder);
    return SaveError::None;
}

#endif

} // namespace kelvane
