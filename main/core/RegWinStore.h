// The settings store on the Windows registry itself.
#pragma once

#include "RegistryStore.h"

#include <string>

struct HKEY__; // as <windows.h> declares it: HKEY is HKEY__*

// Keys below the current user's root (or below a root key the caller gives),
// opened with full access, reading as well as writing. Texts are string values
// in the ANSI code page (REG_SZ written; REG_SZ and REG_EXPAND_SZ read, the
// latter without expansion), integers REG_DWORD. A missing integer, and a value
// of any other type, is an error; a missing text reads as empty text. Every
// write reaches the registry at once, so flush() has nothing to do.
class RegWinStore final : public RegistryStore {
public:
    // root: HKEY_CURRENT_USER when null. The store does not close it.
    explicit RegWinStore(HKEY__* root = nullptr);
    ~RegWinStore() override;
    RegWinStore(const RegWinStore&) = delete;
    RegWinStore& operator=(const RegWinStore&) = delete;

    bool openKey(const std::string& path, bool canCreate) override;
    void closeKey() override;
    std::string readString(const std::string& name) override;
    std::int32_t readInteger(const std::string& name) override;
    void writeString(const std::string& name, const std::string& value) override;
    void writeInteger(const std::string& name, std::int32_t value) override;
    void flush() override {}

private:
    HKEY__* openedKey(const std::string& name) const;
    std::string where(const std::string& name) const;
    kelvane::CoreError ioError(const std::string& message, long code) const;

    HKEY__* m_root;
    HKEY__* m_key = nullptr;
    std::string m_path; // of the open key, for messages
};
