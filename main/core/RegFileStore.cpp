// The settings file store: the REGEDIT4 document read once, the writes remembered and applied
// under the lock to the file as it is at the flush. Reading the file, its folder, the lock and
// the default place are its system's half (RegFileStoreShared.h).
#include "RegFileStore.h"

#include "AtomicFile.h"
#include "RegEdit4.h"
#include "RegFileStoreShared.h"

#include <optional>
#include <string_view>

namespace fs = std::filesystem;
using namespace regedit4;
using kelvane::CoreError;
using Kind = CoreError::Kind;
using namespace regfile;

[[noreturn]] void regfile::fail(const fs::path& file, const char* what, std::error_code code) {
    throw CoreError::onFile(Kind::Io, what, file.string(), code);
}

[[noreturn]] void regfile::fail(const fs::path& file, const char* what, int errorNumber) {
    fail(file, what, kelvane::ErrnoCode(errorNumber));
}

namespace {

// The settings file is private to its user when it is made; one that exists keeps its mode.
// Temporary files of an earlier save that was killed are removed, which is safe under the lock.
void writeSettingsFile(const fs::path& file, std::string_view bytes) {
    try {
        kelvane::WriteFileAtomically(file, bytes, {0600, true});
    } catch (const CoreError& e) {
        throw CoreError(Kind::Io, e.what(), e.subject(), e.code());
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
    return defaultSettingsPath();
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
        m_loadError = kelvane::DescribeFileError(failure->what, m_file.string(), failure->code);
        m_loadCode = failure->code;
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
        throw CoreError(Kind::NoKey, "no key is open to read \"" + name + "\"");
    Section* s = findSection(*m_doc, m_openKey);
    return s ? regedit4::findValue(*s, name) : nullptr;
}

std::string RegFileStore::readString(const std::string& name) {
    const Value* v = findValue(name);
    if (!v)
        return {};
    if (v->type != RegSz && v->type != RegExpandSz)
        throw CoreError(Kind::WrongType,
                        "\"" + name + "\" in " + m_openKey + " of " + m_file.string() +
                            " is not text",
                        m_file.string());
    return v->data.substr(0, v->data.find('\0'));
}

std::int32_t RegFileStore::readInteger(const std::string& name) {
    const Value* v = findValue(name);
    if (!v)
        throw CoreError(Kind::NotFound,
                        "\"" + name + "\" is missing in " + m_openKey + " of " + m_file.string(),
                        m_file.string());
    if (v->type != RegDword || v->data.size() != 4)
        throw CoreError(Kind::WrongType,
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
        throw CoreError(Kind::NoKey, "no key is open to write \"" + name + "\"");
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
        throw CoreError(Kind::Io, m_loadError, m_file.string(), m_loadCode);
    if (m_pending.empty())
        return;
    makeFolders(m_file.parent_path());
    FileLock lock(lockPath(), m_lockTimeout);

    // Apply this store's writes to the file as it is now, not as it was when it was read.
    std::string bytes;
    if (auto failure = readFile(m_file, bytes))
        fail(m_file, failure->what, failure->code);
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
