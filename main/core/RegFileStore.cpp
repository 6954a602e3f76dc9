#include "RegFileStore.h"

#include "AtomicFile.h"
#include "RegEdit4.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace regedit4;
using kelvane::DescribeFileError;

namespace {

[[noreturn]] void fail(const fs::path& file, const char* what, int error) {
    throw ERegistryError(RegError::Io, DescribeFileError(what, file, error), file.string(), error);
}

// Why a file could not be read: what failed and the error number (0: no system call failed).
struct ReadFailure {
    const char* what;
    int error;
};

#ifdef _WIN32

// The file's bytes, or why they could not be read; an absent file reads as empty.
std::optional<ReadFailure> readFile(const fs::path& file, std::string& bytes) {
    bytes.clear();
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
            return std::nullopt;
        return ReadFailure{"cannot read", EIO};
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return ReadFailure{"not a regular file:", 0};
    }
    char buf[65536];
    DWORD got = 0;
    BOOL ok;
    while ((ok = ReadFile(h, buf, sizeof buf, &got, nullptr)) && got > 0)
        bytes.append(buf, got);
    CloseHandle(h);
    if (!ok)
        return ReadFailure{"cannot read", EIO};
    return std::nullopt;
}

void makeFolders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        fail(folder, "cannot create folder", ec.value());
}

class FileLock {
public:
    FileLock(const fs::path& file, std::chrono::milliseconds timeout) {
        m_h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_h == INVALID_HANDLE_VALUE)
            fail(file, "cannot open lock file", EIO);
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            OVERLAPPED o{};
            if (LockFileEx(m_h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o))
                return;
            if (std::chrono::steady_clock::now() >= deadline) {
                CloseHandle(m_h);
                fail(file, "another program holds the lock", EBUSY);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~FileLock() { CloseHandle(m_h); }

private:
    HANDLE m_h;
};

#else

// Not being there is no failure: a missing file, or a folder on its path that is missing or
// is a file.
bool isAbsent(int error) {
    return error == ENOENT || error == ENOTDIR;
}

// Only a regular file is read: opening does not wait (a FIFO without a writer would block for
// good), and anything else is reported and left alone.
std::optional<ReadFailure> readFile(const fs::path& file, std::string& bytes) {
    bytes.clear();
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (isAbsent(errno))
            return std::nullopt;
        return ReadFailure{"cannot read", errno};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return ReadFailure{"cannot read", e};
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadFailure{"not a regular file:", 0};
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
            return ReadFailure{"cannot read", e};
        }
        if (got == 0)
            break;
        bytes.append(buf, std::size_t(got));
    }
    ::close(fd);
    return std::nullopt;
}

// Creates the folder and any missing folder above it, readable by the owner only.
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
// new one both go ahead.
class FileLock {
public:
    FileLock(const fs::path& file, std::chrono::milliseconds timeout) {
        m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            fail(file, "cannot open lock file", errno);
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            int e = errno;
            if (e != EWOULDBLOCK && e != EINTR) {
                ::close(m_fd);
                fail(file, "cannot lock", e);
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ::close(m_fd);
                fail(file, "another program holds the lock", e);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~FileLock() { ::close(m_fd); } // closing releases the lock
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd;
};

#endif

// The settings file is private to its user when it is made; one that exists keeps its mode.
// Temporary files of an earlier save that was killed are removed, which is safe under the lock.
void writeSettingsFile(const fs::path& file, std::string_view bytes) {
    try {
        kelvane::WriteFileAtomically(file, bytes, {0600, true});
    } catch (const kelvane::EFileError& e) {
        throw ERegistryError(RegError::Io, e.what(), e.file().string(), e.errorNumber());
    }
}

std::string keyName(const std::string& path) {
    std::string_view p = path;
    while (p.starts_with('\\'))
        p.remove_prefix(1);
    while (p.ends_with('\\'))
        p.remove_suffix(1);
    return p.empty() ? "HKEY_CURRENT_USER" : "HKEY_CURRENT_USER\\" + std::string(p);
}

} // namespace

struct RegFileStore::Write {
    std::string key;
    std::optional<Value> value; // none: the key was only created
};

RegFileStore::RegFileStore(std::filesystem::path file) : m_file(std::move(file)) {}

RegFileStore::~RegFileStore() = default;

fs::path RegFileStore::defaultPath() {
#ifdef _WIN32
    const char* appData = std::getenv("APPDATA");
    return fs::path(appData ? appData : ".") / "kelvane" / "registry.reg";
#else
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
#endif
}

fs::path RegFileStore::backupPath() const {
    fs::path p = m_file;
    p += ".bak";
    return p;
}

fs::path RegFileStore::lockPath() const {
    fs::path p = m_file;
    p += ".lock";
    return p;
}

int RegFileStore::droppedLines() const {
    return m_doc ? m_doc->dropped : 0;
}

std::string RegFileStore::openError() const {
    return m_loadError;
}

void RegFileStore::ensureLoaded() {
    if (m_doc)
        return;
    m_doc = std::make_unique<Document>();
    std::string bytes;
    if (auto failure = readFile(m_file, bytes)) {
        m_loadError = DescribeFileError(failure->what, m_file, failure->error);
        m_loadErrno = failure->error;
    } else {
        *m_doc = parse(bytes);
    }
}

bool RegFileStore::openKey(const std::string& path, bool canCreate) {
    ensureLoaded();
    closeKey();
    // A file that could not be read must not be replaced by one made from nothing.
    if (!m_loadError.empty())
        return false;
    std::string key = keyName(path);
    if (!keyExists(*m_doc, key)) {
        if (!canCreate)
            return false;
        ensureSection(*m_doc, key);
        m_pending.push_back(Write{key, std::nullopt});
    }
    m_openKey = key;
    m_keyOpen = true;
    return true;
}

void RegFileStore::closeKey() {
    m_keyOpen = false;
    m_openKey.clear();
}

const Value* RegFileStore::findValue(const std::string& name) {
    if (!m_keyOpen)
        throw ERegistryError(RegError::NoKey, "no key is open to read \"" + name + "\"");
    Section* s = findSection(*m_doc, m_openKey);
    return s ? regedit4::findValue(*s, name) : nullptr;
}

std::string RegFileStore::readString(const std::string& name) {
    const Value* v = findValue(name);
    if (!v)
        return {};
    if (v->type != RegSz && v->type != RegExpandSz)
        throw ERegistryError(RegError::WrongType,
                             "\"" + name + "\" in " + m_openKey + " of " + m_file.string() +
                                 " is not text",
                             m_file.string());
    return v->data.substr(0, v->data.find('\0'));
}

std::int32_t RegFileStore::readInteger(const std::string& name) {
    const Value* v = findValue(name);
    if (!v)
        throw ERegistryError(RegError::NotFound,
                             "\"" + name + "\" is missing in " + m_openKey + " of " +
                                 m_file.string(),
                             m_file.string());
    if (v->type != RegDword || v->data.size() != 4)
        throw ERegistryError(RegError::WrongType,
                             "\"" + name + "\" in " + m_openKey + " of " + m_file.string() +
                                 " is not a 32-bit integer",
                             m_file.string());
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i)
        n = n << 8 | static_cast<unsigned char>(v->data[i]);
    return static_cast<std::int32_t>(n);
}

void RegFileStore::setValue(const std::string& name, Value value) {
    if (!m_keyOpen)
        throw ERegistryError(RegError::NoKey, "no key is open to write \"" + name + "\"");
    value.name = name;
    putValue(ensureSection(*m_doc, m_openKey), value);
    m_pending.push_back(Write{m_openKey, std::move(value)});
}

void RegFileStore::writeString(const std::string& name, const std::string& value) {
    // Stored as a NUL-terminated text, as the registry does, so it ends at an embedded NUL.
    setValue(name, Value{name, RegSz, value.substr(0, value.find('\0')) + '\0'});
}

void RegFileStore::writeInteger(const std::string& name, std::int32_t value) {
    auto n = static_cast<std::uint32_t>(value);
    std::string data;
    for (int i = 0; i < 4; ++i)
        data += char((n >> (8 * i)) & 0xff);
    setValue(name, Value{name, RegDword, data});
}

void RegFileStore::flush() {
    if (!m_loadError.empty())
        throw ERegistryError(RegError::Io, m_loadError, m_file.string(), m_loadErrno);
    if (m_pending.empty())
        return;
    makeFolders(m_file.parent_path());
    FileLock lock(lockPath(), m_lockTimeout);

    // Apply this store's writes to the file as it is now, not as it was when it was read.
    std::string bytes;
    if (auto failure = readFile(m_file, bytes))
        fail(m_file, failure->what, failure->error);
    Document doc = parse(bytes);
    if (doc.dropped > 0)
        writeSettingsFile(backupPath(), bytes);
    for (const Write& w : m_pending) {
        Section& s = ensureSection(doc, w.key);
        if (w.value)
            putValue(s, *w.value);
    }
    writeSettingsFile(m_file, format(doc));
    m_pending.clear();
    *m_doc = std::move(doc);
}
