#pragma once

#include "RegistryStore.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace regedit4 {
struct Document;
struct Value;
} // namespace regedit4

// The registry of the current user kept in one file in the registry export format REGEDIT4,
// for systems without a registry. Keys are sections below HKEY_CURRENT_USER; texts are stored
// as they are (the locale's narrow encoding). Everything the file holds besides what this
// store writes is kept: other keys, other values, comments.
//
// The file is read at the first openKey; only a regular file is read, anything else (a folder,
// a FIFO) is reported by openError() and left alone. Writes change that copy and are
// remembered; flush() takes an exclusive lock (flock on "<file>.lock", which stays; a symbolic
// link there is not followed), reads the file again, applies the remembered writes to it and
// replaces the file through AtomicFile, so values that someone else wrote in the meantime
// survive. A new file is made with mode 0600;
// an existing one keeps its mode, a symbolic link stays and the file it names is replaced, and
// a read-only file is not written. A file with lines that cannot be read is copied to
// "<file>.bak" before it is replaced.
class RegFileStore final : public RegistryStore {
public:
    explicit RegFileStore(std::filesystem::path file);
    ~RegFileStore() override;
    RegFileStore(const RegFileStore&) = delete;
    RegFileStore& operator=(const RegFileStore&) = delete;

    // $XDG_CONFIG_HOME/kelvane/registry.reg, or ~/.config/kelvane/registry.reg when the
    // variable is unset, empty or not an absolute path.
    static std::filesystem::path defaultPath();

    const std::filesystem::path& path() const { return m_file; }
    std::filesystem::path backupPath() const;
    std::filesystem::path lockPath() const;

    bool openKey(const std::string& path, bool canCreate) override;
    void closeKey() override;
    std::string readString(const std::string& name) override;
    std::int32_t readInteger(const std::string& name) override;
    void writeString(const std::string& name, const std::string& value) override;
    void writeInteger(const std::string& name, std::int32_t value) override;
    // Throws CoreError (Io) when the file cannot be read, locked or replaced; the file on
    // disk is then unchanged.
    void flush() override;

    // Why the file could not be read at the first openKey (empty when it could, or was absent).
    const std::string& loadError() const { return m_loadError; }
    std::string openError() const override;
    // Lines of the last file read that held nothing usable (bad syntax, shadowed duplicates).
    int droppedLines() const;
    // How long flush() waits for another writer's lock before it gives up.
    void setLockTimeout(std::chrono::milliseconds timeout) { m_lockTimeout = timeout; }

private:
    struct Write;
    void ensureLoaded();
    void setValue(const std::string& name, regedit4::Value value);
    const regedit4::Value* findValue(const std::string& name);

    std::filesystem::path m_file;
    std::unique_ptr<regedit4::Document> m_doc;
    std::string m_loadError;
    std::error_code m_loadCode;
    std::string m_openKey; // full section name of the open key; empty when none is open
    bool m_keyOpen = false;
    std::vector<Write> m_pending;
    std::chrono::milliseconds m_lockTimeout{10000};
};
