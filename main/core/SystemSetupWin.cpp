/*
 * Opens the registry store, derives the program's folder from its module path, and names the
 * launcher without searching for it.
 */
#include "SystemSetup.h"

#include "RegWinStore.h"
#include "RunnerWin.h"

#include <windows.h>

namespace kelvane {

std::unique_ptr<RegistryStore> OpenUserSettings() {
    return std::make_unique<RegWinStore>();
}

std::string OwnExecutableDir() {
    char path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A path that does not fit is cut to the buffer and reported with the buffer's size.
    if (n == 0 || n >= sizeof path)
        return {};
    std::string dir(path, n);
    const size_t slash = dir.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : dir.substr(0, slash);
}

std::string FindLauncher(const std::string&) {
    return kLauncherName;
}

} // namespace kelvane
