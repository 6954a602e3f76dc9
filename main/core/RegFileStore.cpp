#include "RegFileStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

namespace regfile {

/* The file, as the registry editor exports it (REGEDIT4):
 *
 *   REGEDIT4
 *
 *   [HKEY_CURRENT_USER\Software\Maker\Product\1.0\Options]
 *   "Name"="text, with \\ and \" escaped"
 *   "Count"=dword:0000000a
 *   "Path"=hex(2):25,50,41,54,48,25,00
 *   "Blob"=hex:01,02,\
 *     03
 *   @="the key's default value"
 *   ; a comment
 *
 * hex(N): carries a value of any type N (hexadecimal) as its bytes, hex: is type 3, and a line
 * ending in a backslash continues the byte list. Text that cannot stand between quotes (a line
 * break) is written as hex(1):, the plain-text type, with its terminating NUL.
 */

struct Value {
    std::string name;           // "" is the key's default value, written "@"
    std::uint32_t type = RegSz; // RegType numbering
    std::string data;           // the value's bytes; texts end in NUL, integers are little-endian
};

struct Entry {
    std::optional<Value> value; // none for blank and comment lines
    std::string text;           // the lines as read; empty for a value that must be formatted
};

struct Section {
    std::string name; // full key name, "HKEY_CURRENT_USER\..."
    std::vector<Entry> entries;
};

struct Document {
    std::vector<Entry> lead; // blank and comment lines before the first section
    std::vector<Section> sections;
    int dropped = 0;
};

namespace {

// Key and value names compare as the registry compares them: ASCII letters without case.
bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::uint32_t> parseHexNumber(std::string_view s, std::size_t maxDigits) {
    if (s.empty() || s.size() > maxDigits)
        return std::nullopt;
    std::uint32_t n = 0;
    for (char c : s) {
        int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        n = n * 16 + std::uint32_t(d);
    }
    return n;
}

// Reads a quoted text at the start of s; on success s is left after the closing quote.
std::optional<std::string> parseQuoted(std::string_view& s) {
    if (s.empty() || s.front() != '"')
        return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return out;
        }
        if (c == '\\') {
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"'))
                return std::nullopt;
            c = s[++i];
        }
        out += c;
    }
    return std::nullopt;
}

std::optional<std::string> parseHexBytes(std::string_view s) {
    std::string out;
    s = trimRight(s);
    if (!s.empty() && s.back() == ',')
        s.remove_suffix(1);
    while (!s.empty()) {
        std::size_t comma = s.find(',');
        std::string_view item = trimRight(trimLeft(s.substr(0, comma)));
        auto byte = parseHexNumber(item, 2);
        if (!byte)
            return std::nullopt;
        out += char(*byte);
        s = comma == std::string_view::npos ? std::string_view() : s.substr(comma + 1);
    }
    return out;
}

// Parses the value that starts at lines[at]; a hex list may take further lines, whose number
// goes to used. Gives nothing for a line that is not a value this format knows.
std::optional<Value> parseValue(const std::vector<std::string>& lines, std::size_t at,
                                std::size_t& used) {
    used = 1;
    std::string_view s = trimLeft(lines[at]);
    Value v;
    if (!s.empty() && s.front() == '@') {
        s.remove_prefix(1);
    } else {
        auto name = parseQuoted(s);
        if (!name)
            return std::nullopt;
        v.name = *name;
    }
    s = trimLeft(s);
    if (s.empty() || s.front() != '=')
        return std::nullopt;
    s = trimLeft(s.substr(1));

    if (!s.empty() && s.front() == '"') {
        auto text = parseQuoted(s);
        if (!text || !trimRight(s).empty())
            return std::nullopt;
        v.type = RegSz;
        v.data = *text + '\0';
        return v;
    }
    if (s.starts_with("dword:")) {
        auto n = parseHexNumber(trimRight(s.substr(6)), 8);
        if (!n)
            return std::nullopt;
        v.type = RegDword;
        for (int i = 0; i < 4; ++i)
            v.data += char((*n >> (8 * i)) & 0xff);
        return v;
    }
    if (!s.starts_with("hex"))
        return std::nullopt;
    s.remove_prefix(3);
    v.type = RegBinary;
    if (s.starts_with("(")) {
        std::size_t close = s.find(')');
        if (close == std::string_view::npos)
            return std::nullopt;
        auto type = parseHexNumber(s.substr(1, close - 1), 8);
        if (!type)
            return std::nullopt;
        v.type = *type;
        s.remove_prefix(close + 1);
    }
    if (!s.starts_with(":"))
        return std::nullopt;
    std::string list(s.substr(1));
    while (trimRight(list).ends_with('\\')) {
        if (at + used >= lines.size())
            return std::nullopt;
        list = std::string(trimRight(list));
        list.pop_back();
        list += trimLeft(lines[at + used]);
        ++used;
    }
    auto bytes = parseHexBytes(list);
    if (!bytes)
        return std::nullopt;
    v.data = *bytes;
    return v;
}

std::vector<std::string> splitLines(std::string_view bytes) {
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.emplace_back(line);
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    }
    return lines;
}

int lineCount(const std::string& text) {
    return int(std::count(text.begin(), text.end(), '\n')) + 1;
}

std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

std::string formatValue(const Value& v) {
    static const char digits[] = "0123456789abcdef";
    std::string head = v.name.empty() ? "@=" : quote(v.name) + "=";
    if (v.type == RegSz) {
        std::string_view text(v.data);
        if (text.ends_with('\0') &&
            text.find_first_of(std::string_view("\0\r\n", 3)) == text.size() - 1) {
            text.remove_suffix(1);
            return head + quote(text);
        }
    }
    if (v.type == RegDword && v.data.size() == 4) {
        std::string out = head + "dword:";
        for (int i = 3; i >= 0; --i) {
            auto b = static_cast<unsigned char>(v.data[i]);
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    }
    std::string out = head + "hex";
    if (v.type != RegBinary) {
        std::string type;
        for (std::uint32_t t = v.type; t != 0 || type.empty(); t /= 16)
            type.insert(type.begin(), digits[t % 16]);
        out += "(" + type + ")";
    }
    out += ':';
    // Continue on a new line before a line grows past 80 columns, as the registry editor does.
    std::size_t column = out.size();
    for (std::size_t i = 0; i < v.data.size(); ++i) {
        auto b = static_cast<unsigned char>(v.data[i]);
        std::string item{digits[b >> 4], digits[b & 15]};
        if (i + 1 < v.data.size())
            item += ',';
        if (column + item.size() > 78) {
            out += "\\\n  ";
            column = 2;
        }
        out += item;
        column += item.size();
    }
    return out;
}

bool isBlankEntry(const Entry& e) {
    return !e.value && trimLeft(e.text).empty();
}

} // namespace

Section* findSection(Document& doc, std::string_view name) {
    for (auto& s : doc.sections)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

// A key also exists when only keys below it have sections, as a real export may leave out
// keys that hold no values.
bool keyExists(const Document& doc, std::string_view name) {
    for (const auto& s : doc.sections) {
        std::string_view n = s.name;
        if (sameName(n, name) || (n.size() > name.size() && n[name.size()] == '\\' &&
                                  sameName(n.substr(0, name.size()), name)))
            return true;
    }
    return sameName(name, "HKEY_CURRENT_USER");
}

Section& ensureSection(Document& doc, const std::string& name) {
    if (Section* s = findSection(doc, name))
        return *s;
    std::vector<Entry>& before = doc.sections.empty() ? doc.lead : doc.sections.back().entries;
    if (before.empty() || !isBlankEntry(before.back()))
        before.push_back(Entry{});
    doc.sections.push_back(Section{name, {Entry{}}});
    return doc.sections.back();
}

// Replaces the value of the same name where it stands, or adds it after the last value.
void putValue(Section& section, Value value) {
    auto& entries = section.entries;
    for (auto& e : entries) {
        if (e.value && sameName(e.value->name, value.name)) {
            value.name = e.value->name;
            e.value = std::move(value);
            e.text.clear();
            return;
        }
    }
    auto lastValue = std::find_if(entries.rbegin(), entries.rend(),
                                  [](const Entry& e) { return e.value.has_value(); });
    entries.insert(lastValue.base(), Entry{std::move(value), {}});
}

Document parse(std::string_view bytes) {
    Document doc;
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    std::vector<std::string> lines = splitLines(bytes);
    std::size_t i = 0;
    if (!lines.empty() && trimRight(lines[0]) == "REGEDIT4")
        i = 1;
    // Index of the section being read; none before the first header and after a broken one.
    constexpr std::size_t none = std::size_t(-1);
    std::size_t current = none;
    for (; i < lines.size(); ++i) {
        std::string_view line = trimRight(trimLeft(lines[i]));
        if (line.empty() || line.front() == ';') {
            // Blank and comment lines stay where they were.
            (doc.sections.empty()
                 ? doc.lead
                 : doc.sections[current == none ? doc.sections.size() - 1 : current].entries)
                .push_back(Entry{std::nullopt, lines[i]});
            continue;
        }
        if (line.front() == '[') {
            current = none;
            // "[-key]" is a deletion in an import file, not something a store holds.
            if (line.size() > 2 && line.back() == ']' && line[1] != '-') {
                std::string name(line.substr(1, line.size() - 2));
                Section* same = findSection(doc, name);
                if (!same) {
                    doc.sections.push_back(Section{name, {}});
                    same = &doc.sections.back();
                }
                current = std::size_t(same - doc.sections.data());
            } else {
                ++doc.dropped;
            }
            continue;
        }
        std::size_t used = 1;
        std::optional<Value> value = parseValue(lines, i, used);
        std::string text = lines[i];
        for (std::size_t k = 1; k < used; ++k)
            text += "\n" + lines[i + k];
        if (!value || current == none) {
            // A value outside any section, or under a header that could not be read, is
            // dropped rather than filed under the wrong key.
            doc.dropped += int(used);
        } else {
            auto& entries = doc.sections[current].entries;
            auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
                return e.value && sameName(e.value->name, value->name);
            });
            if (same != entries.end()) {
                // The later line wins, as on import; the one it shadows is lost from the file.
                doc.dropped += lineCount(same->text);
                *same = Entry{std::move(value), std::move(text)};
            } else {
                entries.push_back(Entry{std::move(value), std::move(text)});
            }
        }
        i += used - 1;
    }
    return doc;
}

std::string format(const Document& doc) {
    std::string out = "REGEDIT4\n";
    auto put = [&out](const Entry& e) {
        out += e.value && e.text.empty() ? formatValue(*e.value) : e.text;
        out += '\n';
    };
    for (const auto& e : doc.lead)
        put(e);
    for (const auto& s : doc.sections) {
        out += "[" + s.name + "]\n";
        for (const auto& e : s.entries)
            put(e);
    }
    return out;
}

} // namespace regfile

using namespace regfile;

namespace {

std::string describe(const fs::path& file, const char* what, int error) {
    return std::string(what) + " " + file.string() + ": " + std::strerror(error);
}

[[noreturn]] void fail(const fs::path& file, const char* what, int error) {
    throw ERegistryError(RegError::Io, describe(file, what, error));
}

#ifdef _WIN32

// Returns 0 with the file's bytes, ENOENT when it does not exist, or another errno value.
int readFile(const fs::path& file, std::string& bytes) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? ENOENT : EIO;
    }
    bytes.clear();
    char buf[65536];
    DWORD got = 0;
    BOOL ok;
    while ((ok = ReadFile(h, buf, sizeof buf, &got, nullptr)) && got > 0)
        bytes.append(buf, got);
    CloseHandle(h);
    return ok ? 0 : EIO;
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

void writeAtomically(const fs::path& file, const std::string& bytes) {
    fs::path temp = file;
    temp += L".tmp" + std::to_wstring(GetCurrentProcessId());
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        fail(temp, "cannot create", EIO);
    DWORD written = 0;
    bool ok = WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
              written == bytes.size() && FlushFileBuffers(h);
    CloseHandle(h);
    if (!ok || !MoveFileExW(temp.c_str(), file.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temp.c_str());
        fail(file, "cannot write", EIO);
    }
}

#else

int readFile(const fs::path& file, std::string& bytes) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    bytes.clear();
    char buf[65536];
    for (;;) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            int e = errno;
            ::close(fd);
            return e;
        }
        if (got == 0)
            break;
        bytes.append(buf, std::size_t(got));
    }
    ::close(fd);
    return 0;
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

// Writes a temporary file beside the target and renames it over the target, so a reader sees
// either the old file or the new one, never a part.
void writeAtomically(const fs::path& file, const std::string& bytes) {
    std::string pattern = file.string() + ".XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        fail(file.parent_path(), "cannot create a temporary file in", errno);
    auto abandon = [&](const char* what) {
        int e = errno;
        ::close(fd);
        ::unlink(pattern.c_str());
        fail(file, what, e);
    };
    if (::fchmod(fd, 0600) != 0)
        abandon("cannot set the mode of");
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            abandon("cannot write");
        done += std::size_t(n);
    }
    if (::fsync(fd) != 0)
        abandon("cannot write");
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(pattern.c_str());
        fail(file, "cannot write", e);
    }
    if (::rename(pattern.c_str(), file.c_str()) != 0) {
        int e = errno;
        ::unlink(pattern.c_str());
        fail(file, "cannot replace", e);
    }
    // Make the rename itself durable; the new file is in place whatever this reports.
    int dir = ::open(file.parent_path().empty() ? "." : file.parent_path().c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

#endif

// No file there yet, also when a folder on its path is missing or is a file.
bool isAbsent(int error) {
    return error == ENOENT || error == ENOTDIR;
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

void RegFileStore::ensureLoaded() {
    if (m_doc)
        return;
    m_doc = std::make_unique<Document>();
    std::string bytes;
    int error = readFile(m_file, bytes);
    if (error == 0)
        *m_doc = parse(bytes);
    else if (!isAbsent(error))
        m_loadError = describe(m_file, "cannot read", error);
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
    if (!s)
        return nullptr;
    for (const auto& e : s->entries)
        if (e.value && sameName(e.value->name, name))
            return &*e.value;
    return nullptr;
}

std::string RegFileStore::readString(const std::string& name) {
    const Value* v = findValue(name);
    if (!v)
        return {};
    if (v->type != RegSz && v->type != RegExpandSz)
        throw ERegistryError(RegError::WrongType,
                             "\"" + name + "\" in " + m_openKey + " is not text");
    return v->data.substr(0, v->data.find('\0'));
}

std::int32_t RegFileStore::readInteger(const std::string& name) {
    const Value* v = findValue(name);
    if (!v)
        throw ERegistryError(RegError::NotFound, "\"" + name + "\" is missing in " + m_openKey);
    if (v->type != RegDword || v->data.size() != 4)
        throw ERegistryError(RegError::WrongType,
                             "\"" + name + "\" in " + m_openKey + " is not a 32-bit integer");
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
        throw ERegistryError(RegError::Io, m_loadError);
    if (m_pending.empty())
        return;
    makeFolders(m_file.parent_path());
    FileLock lock(lockPath(), m_lockTimeout);

    // Apply this store's writes to the file as it is now, not as it was when it was read.
    std::string bytes;
    int error = readFile(m_file, bytes);
    if (error != 0 && !isAbsent(error))
        fail(m_file, "cannot read", error);
    Document doc = error == 0 ? parse(bytes) : Document{};
    if (doc.dropped > 0)
        writeAtomically(backupPath(), bytes);
    for (const Write& w : m_pending) {
        Section& s = ensureSection(doc, w.key);
        if (w.value)
            putValue(s, *w.value);
    }
    writeAtomically(m_file, format(doc));
    m_pending.clear();
    *m_doc = std::move(doc);
}
