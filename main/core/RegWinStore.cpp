/*
 * Keeps settings as values of one open registry key and turns failed system calls into CoreError.
 * openKey sets m_key and m_path together and closeKey resets both; reads and writes fetch the
 * handle through openedKey, which throws NoKey while none is open. A failed open is reported by
 * its false result alone, whereas value operations throw, with where() naming the value and key
 * and ioError() adding the system's code.
 */
#include "RegWinStore.h"

#include <cstring>
#include <vector>
#include <windows.h>

using kelvane::CoreError;
using Kind = CoreError::Kind;

namespace {

std::string systemMessage(LONG code) {
    char text[256] = {};
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    std::string message(text, n);
    // System texts end in a full stop and a line break, which would split the message: "Access is
    // denied." with code 5 becomes "Access is denied (5)".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    if (message.empty())
        message = "system error";
    return message + " (" + std::to_string(code) + ")";
}

} // namespace

CoreError RegWinStore::ioError(const std::string& message, long code) const {
    return CoreError(Kind::Io, message, m_path,
                     kelvane::WindowsCode(static_cast<unsigned long>(code)));
}

RegWinStore::RegWinStore(HKEY root) : m_root(root ? root : HKEY_CURRENT_USER) {}

RegWinStore::~RegWinStore() {
    closeKey();
}

bool RegWinStore::openKey(const std::string& path, bool canCreate) {
    // The old key goes first, so after a failed open no key is open and later reads throw NoKey
    // instead of reaching the previous key.
    closeKey();
    HKEY key = nullptr;
    LONG result;
    if (canCreate)
        result = RegCreateKeyExA(m_root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr);
    else
        result = RegOpenKeyExA(m_root, path.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (result != ERROR_SUCCESS)
        return false;
    m_key = key;
    m_path = path;
    return true;
}

void RegWinStore::closeKey() {
    if (m_key) {
        RegCloseKey(m_key);
        m_key = nullptr;
    }
    m_path.clear();
}

HKEY RegWinStore::openedKey(const std::string& name) const {
    if (!m_key)
        throw CoreError(Kind::NoKey, "no registry key is open for value " + name);
    return m_key;
}

std::string RegWinStore::where(const std::string& name) const {
    return "value " + name + " of registry key " + m_path;
}

std::string RegWinStore::readString(const std::string& name) {
    HKEY key = openedKey(name);
    std::vector<char> data;
    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer this call yields just the type and the size in bytes.
    LONG result = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
    // The value may grow between the two calls; then ask again.
    while (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            throw CoreError(Kind::WrongType, where(name) + " is not text");
        // The extra byte keeps the buffer from being empty when the value has size 0. Only size,
        // without that byte, is offered to the next call; on ERROR_MORE_DATA that call sets size
        // to what is needed and the loop allocates again.
        data.assign(size + 1, '\0');
        result = RegQueryValueExA(key, name.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(data.data()), &size);
        if (result == ERROR_SUCCESS) {
            // The value may also have been replaced by one of another type since the first call.
            if (type != REG_SZ && type != REG_EXPAND_SZ)
                throw CoreError(Kind::WrongType, where(name) + " is not text");
            // The text ends at its first zero, whether or not one was stored.
            return std::string(data.data(), strnlen(data.data(), size));
        }
    }
    if (result == ERROR_FILE_NOT_FOUND)
        return {};
    throw ioError("cannot read " + where(name) + ": " + systemMessage(result), result);
}

std::int32_t RegWinStore::readInteger(const std::string& name) {
    HKEY key = openedKey(name);
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    const LONG result =
        RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (result == ERROR_FILE_NOT_FOUND)
        throw CoreError(Kind::NotFound, where(name) + " does not exist");
    // ERROR_MORE_DATA means the value is longer than the four bytes offered, such as an 8-byte
    // REG_QWORD, so it counts as a wrong type and not as an Io error.
    if (result == ERROR_MORE_DATA || (result == ERROR_SUCCESS && (type != REG_DWORD || size != 4)))
        throw CoreError(Kind::WrongType, where(name) + " is not a 32-bit integer");
    if (result != ERROR_SUCCESS)
        throw ioError("cannot read " + where(name) + ": " + systemMessage(result), result);
    return static_cast<std::int32_t>(value);
}

void RegWinStore::writeString(const std::string& name, const std::string& value) {
    HKEY key = openedKey(name);
    // Stored with its terminating zero, as Windows programs expect.
    const LONG result =
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    if (result != ERROR_SUCCESS)
        throw ioError("cannot write " + where(name) + ": " + systemMessage(result), result);
}

void RegWinStore::writeInteger(const std::string& name, std::int32_t value) {
    HKEY key = openedKey(name);
    const DWORD data = static_cast<DWORD>(value); // -1 is stored as its bit pattern
    const LONG result = RegSetValueExA(key, name.c_str(), 0, REG_DWORD,
                                       reinterpret_cast<const BYTE*>(&data), sizeof data);
    if (result != ERROR_SUCCESS)
        throw ioError("cannot write " + where(name) + ": " + systemMessage(result), result);
}
