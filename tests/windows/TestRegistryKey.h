// A registry key of a test's own, below HKEY_CURRENT_USER\Software\KelvaneTests,
// removed with everything below it; values put and read with the plain API, so
// that tests see the registry as any other program does.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>
#include <windows.h>

namespace wintest {

// Gives each object its own key, named by process id and a running count, so that tests in one
// process or in several at once do not meet. The constructor opens the key and the destructor
// deletes it, so values last as long as the object. Writers create the subkey they need and throw
// on failure; readers report a missing key as false, an empty list or a Value that does not exist.
class TestRegistryKey {
public:
    struct Value {
        bool exists = false;
        DWORD type = REG_NONE;
        std::string bytes;
        // Cuts at the first NUL, or returns all bytes if there is none: "abc" put by putText is
        // stored as 4 bytes and read as 3.
        std::string text() const { return bytes.substr(0, bytes.find('\0')); }
        std::uint32_t dword() const {
            std::uint32_t n = 0;
            // Copies at most 4 bytes; a shorter value leaves the remaining bytes of n zero.
            bytes.copy(reinterpret_cast<char*>(&n), sizeof n);
            return n;
        }
    };

    TestRegistryKey() {
        static int counter = 0;
        m_path = "Software\\KelvaneTests\\" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(++counter);
        // RegCreateKeyExA opens a key that already exists instead of failing, so old values under
        // a reused process id would otherwise show up in the test.
        RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str()); // left by an earlier process
        if (RegCreateKeyExA(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &m_root, nullptr) != ERROR_SUCCESS)
            throw std::runtime_error("cannot create HKEY_CURRENT_USER\\" + m_path);
    }
    ~TestRegistryKey() {
        RegCloseKey(m_root);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
    }
    TestRegistryKey(const TestRegistryKey&) = delete;
    TestRegistryKey& operator=(const TestRegistryKey&) = delete;

    // The handle stays owned by this object, whose destructor closes it; callers must not.
    HKEY root() const { return m_root; }

    void put(const std::string& key, const std::string& name, DWORD type,
             const std::string& bytes) {
        HKEY k = nullptr;
        if (RegCreateKeyExA(m_root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr) != ERROR_SUCCESS)
            throw std::runtime_error("cannot create key " + key);
        const LONG r =
            RegSetValueExA(k, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size()));
        // Close before checking r, so that the throw below does not leak the handle.
        RegCloseKey(k);
        if (r != ERROR_SUCCESS)
            throw std::runtime_error("cannot set " + key + "\\" + name);
    }
    void putText(const std::string& key, const std::string& name, const std::string& text,
                 DWORD type = REG_SZ) {
        // REG_SZ data is stored with its terminating NUL, which the size passed on must count.
        put(key, name, type, text + '\0');
    }
    void putDword(const std::string& key, const std::string& name, std::uint32_t n) {
        put(key, name, REG_DWORD, std::string(reinterpret_cast<const char*>(&n), sizeof n));
    }

    bool hasKey(const std::string& key) const {
        HKEY k = nullptr;
        if (RegOpenKeyExA(m_root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
            return false;
        RegCloseKey(k);
        return true;
    }

    Value get(const std::string& key, const std::string& name) const {
        Value v;
        HKEY k = nullptr;
        if (RegOpenKeyExA(m_root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
            return v;
        DWORD size = 0;
        // The first query, without a buffer, yields only type and size; the second fills the
        // buffer and alone decides exists.
        if (RegQueryValueExA(k, name.c_str(), nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
            v.bytes.assign(size, '\0');
            v.exists =
                RegQueryValueExA(k, name.c_str(), nullptr, &v.type,
                                 reinterpret_cast<BYTE*>(v.bytes.data()), &size) == ERROR_SUCCESS;
            v.bytes.resize(size);
        }
        RegCloseKey(k);
        return v;
    }

    // The names of the key's values, in the order the registry lists them.
    std::vector<std::string> valueNames(const std::string& key) const {
        std::vector<std::string> names;
        HKEY k = nullptr;
        if (RegOpenKeyExA(m_root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
            return names;
        for (DWORD i = 0;; ++i) {
            char name[256];
            // In: the buffer size; out: the name's length without its NUL. It must be reset each
            // turn, or a 3-character name would leave room for only 3 bytes next time.
            DWORD length = sizeof name;
            if (RegEnumValueA(k, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            names.emplace_back(name, length);
        }
        RegCloseKey(k);
        return names;
    }

private:
    std::string m_path;
    HKEY m_root = nullptr;
};

} // namespace wintest
