/*
 * Gives the tests temporary directories, whole-file reads and child processes with captured
 * output, and builds Japanese locales on demand. RunProgram sends the child's output to files in a
 * TempDir and reads them back with ReadFile before that directory goes. EnsureLocale runs
 * localedef through RunProgram, then lets LocaleLoads try the result. The locale directory is
 * shared between test processes, so generation happens under a file lock. LOCPATH is changed for
 * the whole process during the check, so no other thread may use the environment then.
 */
#include "TestSupport.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <langinfo.h>
#include <locale.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ruvek_test {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "ruvek-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and pattern
    // holds the real name only after the call.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken the permissions away; give them back to remove.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    // The iterator enters a directory when it advances, after the loop body, so a locked
    // subdirectory is opened up before its entries are read.
    for (const auto& entry : fs::recursive_directory_iterator(m_path, ec))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

fs::path TempDir::write(const std::string& name, const std::string& bytes) const {
    const fs::path file = m_path / name;
    // An existing file of that name is replaced. Subdirectories in name are not created; the
    // failed open then shows in the check after the write.
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
    return file;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    // For an empty file this sets the fail bit of s, as nothing was inserted, but s.str() still
    // gives the correct empty string.
    s << in.rdbuf();
    return s.str();
}

std::string GoldenPath(const std::string& name) {
    return std::string(RUVEK_GOLDEN_DIR) + "/" + name;
}

std::string LocaleDir() {
    return RUVEK_LOCALE_DIR;
}

namespace {

// The pointers refer to the characters of the strings passed in, so that vector must outlive the
// result and stay unchanged. The null pointer at the end is what posix_spawn needs to find the end
// of argv and envp.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Whether the locale can be loaded from dir, checked in this process through
// LOCPATH (glibc reads it at every newlocale), which is put back afterwards.
bool LocaleLoads(const std::string& dir, const std::string& name, const std::string& charmap) {
    const char* old = std::getenv("LOCPATH");
    // Copied because setenv may invalidate the text getenv returned. Afterwards old serves only to
    // tell an unset variable from an empty one.
    const std::string saved = old != nullptr ? old : "";
    ::setenv("LOCPATH", dir.c_str(), 1);
    locale_t loc = ::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    bool ok = false;
    if (loc != static_cast<locale_t>(nullptr)) {
        // A locale that loads with another encoding is refused. The comparison has to come before
        // freelocale, since the codeset name belongs to the locale.
        ok = charmap == ::nl_langinfo_l(CODESET, loc);
        ::freelocale(loc);
    }
    if (old != nullptr)
        ::setenv("LOCPATH", saved.c_str(), 1);
    else
        ::unsetenv("LOCPATH");
    return ok;
}

} // namespace

// Runs a program to its end with exactly the environment given, nothing inherited. With a
// stdoutPath, such as /dev/full, out stays empty because the target is not read back. A child
// ended by a signal leaves status at its initial value.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, const std::string& stdoutPath) {
    TempDir capture;
    const std::string outPath =
        stdoutPath.empty() ? (capture.path() / "stdout").string() : stdoutPath;
    const std::string errPath = (capture.path() / "stderr").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads standard input gets end of file at once instead of waiting on the
    // terminal of the test run.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings = env;
    auto argv = CStrings(argStrings);
    auto envp = CStrings(envStrings);

    pid_t pid = -1;
    const int rc =
        ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    RunResult result;
    // posix_spawnp returns the error number itself, so the message is made from rc and not from
    // errno.
    if (rc != 0) {
        result.err = "cannot start " + program + ": " + std::strerror(rc);
        return result;
    }
    int wstatus = 0;
    // A signal can interrupt the wait before the child has ended; the call is then repeated.
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    if (stdoutPath.empty())
        result.out = ReadFile(outPath);
    result.err += ReadFile(errPath);
    return result;
}

// Returns true once the locale exists and loads with the given charmap; on false, why holds the
// reason, which the tests print when they skip.
bool EnsureLocale(const std::string& name, const std::string& charmap, std::string& why) {
    const std::string dir = LocaleDir();
    const std::string final = dir + "/" + name;
    // Only ask glibc once the files are there: it remembers a locale that
    // failed to load for the rest of the process.
    if (!fs::exists(final + "/LC_CTYPE")) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) {
            why = "cannot create " + dir + ": " + ec.message();
            return false;
        }
        // Test processes run side by side: one generates, the others wait.
        const int lock = ::open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
            why = "cannot lock " + dir + "/.lock: " + std::strerror(errno);
            if (lock >= 0)
                ::close(lock);
            return false;
        }
        RunResult r;
        // Looked up again under the lock: a process that waited here finds the locale already made
        // by the one before it.
        if (!fs::exists(final + "/LC_CTYPE")) {
            // Generated in a work directory inside dir, so the later rename stays on one file
            // system and the locale appears under its final name in one step. The first lookup,
            // made without the lock, therefore sees no half-written locale.
            std::string work = dir + "/gen-XXXXXX";
            if (::mkdtemp(work.data()) != nullptr) {
                const std::string target = work + "/" + name;
                // -c: the Shift-JIS character map is not ASCII-compatible, which
                // localedef reports (exit status 1) and then writes the locale anyway.
                r = RunProgram("localedef", {"-c", "-i", "ja_JP", "-f", charmap, target},
                               {"PATH=/usr/bin:/bin:/usr/sbin:/sbin"});
                // The file decides, not the exit status. If the rename fails, the check after the
                // unlock finds nothing under the final name and reports it.
                if (fs::exists(target + "/LC_CTYPE"))
                    fs::rename(target, final, ec);
                fs::remove_all(work, ec);
            } else {
                // Carried in r.err so that the common failure message below includes it.
                r.err = "mkdtemp in " + dir + " failed";
            }
        }
        ::close(lock); // releases the lock
        if (!fs::exists(final + "/LC_CTYPE")) {
            why = "localedef -c -i ja_JP -f " + charmap + " did not make " + final +
                  " (exit status " + std::to_string(r.status) + "): " + r.err +
                  " (on Debian the locales package provides ja_JP and the character maps)";
            return false;
        }
    }
    if (!LocaleLoads(dir, name, charmap)) {
        why = final + " exists but does not load as a " + charmap + " locale";
        return false;
    }
    return true;
}

} // namespace ruvek_test
