/*
 * Opens the settings file store and finds two places on disk: the folder of the running
 * executable, read from /proc, and the launcher. FindLauncher tries the folder it is handed before
 * the entries of PATH, and both lookups report failure as an empty string.
 */
#include "SystemSetup.h"

#include "RegFileStore.h"

#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane {

std::unique_ptr<RegistryStore> OpenUserSettings() {
    return std::make_unique<RegFileStore>(RegFileStore::defaultPath());
}

std::string FindLauncher(const std::string& ownExeDir) {
    // The regular-file test matters because a folder can pass the X_OK check too.
    auto usable = [](const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               ::access(path.c_str(), X_OK) == 0;
    };
    const std::string name = "tessaly";
    if (!ownExeDir.empty()) {
        std::string candidate = ownExeDir + "/" + name;
        if (usable(candidate))
            return candidate;
    }
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    std::string_view rest = path;
    while (true) {
        size_t colon = rest.find(':');
        // Without a further colon this takes all that is left, so "/a::/b" is tried as "/a", "."
        // and "/b".
        std::string_view dir = rest.substr(0, colon);
        if (dir.empty())
            dir = "."; // an empty PATH entry is the current folder
        std::string candidate = std::string(dir) + "/" + name;
        if (usable(candidate)) {
            if (candidate[0] != '/') {
                // Start() wants an absolute path.
                char* cwd = ::getcwd(nullptr, 0);
                if (cwd) {
                    std::string absolute = cwd;
                    std::free(cwd);
                    absolute += '/';
                    absolute += candidate;
                    candidate = std::move(absolute);
                }
            }
            return candidate;
        }
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return {};
}

std::string OwnExecutableDir() {
    std::string buf(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    // readlink cuts a long path without an error and adds no terminator, so a completely filled
    // buffer counts as cut off.
    if (n <= 0 || static_cast<size_t>(n) >= buf.size())
        return {};
    buf.resize(static_cast<size_t>(n));
    size_t slash = buf.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : buf.substr(0, slash);
}

} // namespace kelvane
