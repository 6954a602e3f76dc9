#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ruvek_test {

// A folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path write(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path m_path;
};

std::string ReadFile(const std::filesystem::path& path);
std::string GoldenPath(const std::string& name);

struct RunResult {
    int status = -1; // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs a program with exactly these environment entries, standard input from
// /dev/null and the two output streams captured (or sent to stdoutPath).
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, const std::string& stdoutPath = {});

// Makes sure the locale `name` (e.g. ja_JP.SJIS) exists in the test's LOCPATH
// folder, generating it with localedef from ja_JP and the given character map
// when needed. On failure returns false with the reason in why.
bool EnsureLocale(const std::string& name, const std::string& charmap, std::string& why);
std::string LocaleDir();

} // namespace ruvek_test
