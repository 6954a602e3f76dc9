#include "ResultFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using kelvane::CoreError;
using kelvane::PathStyle;
using kelvane::ResultFileContent;
using kelvane::SaveArea;
using Kind = CoreError::Kind;
using kelvane::SaveErrorMessage;
using kelvane::SaveResultFile;
using kelvane::ToCrLf;
using kelvane::WithDefaultExtension;

namespace {

TEST(ResultContentTest, SaveAreaAndEmptyPanes) {
    EXPECT_EQ(ResultFileContent(SaveArea::Both, "", ""), "\r\n");
    EXPECT_EQ(ResultFileContent(SaveArea::StdOut, "", "err"), "");
    EXPECT_EQ(ResultFileContent(SaveArea::StdErr, "out", ""), "");
    // Standard output ending its last line: an empty line separates the two parts.
    EXPECT_EQ(ResultFileContent(SaveArea::Both, "out\n", "err\n"), "out\r\n\r\nerr\r\n");
    // Not ending it: the separator ends that line and no line end is added anywhere.
    EXPECT_EQ(ResultFileContent(SaveArea::Both, "out", "err"), "out\r\nerr");
    EXPECT_EQ(ResultFileContent(SaveArea::StdOut, "a\nb", "err"), "a\r\nb");
    EXPECT_EQ(ResultFileContent(SaveArea::StdErr, "out", "e1\ne2\n"), "e1\r\ne2\r\n");
}

TEST(ResultContentTest, EveryLineBreakBecomesCrLf) {
    EXPECT_EQ(ToCrLf("a\nb\r\nc\rd\r"), "a\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(ToCrLf("\r\r\n\n\n"), "\r\n\r\n\r\n\r\n");
    EXPECT_EQ(ToCrLf("no break"), "no break");
    EXPECT_EQ(ToCrLf(""), "");
}

TEST(ResultContentTest, BytesThatAreNotTextPassUnchanged) {
    const std::string out("a\0b\xff\xc3\n\xe3\x81", 8);
    const std::string err("\x80\0", 2);
    EXPECT_EQ(ResultFileContent(SaveArea::Both, out, err),
              std::string("a\0b\xff\xc3\r\n\xe3\x81\r\n\x80\0", 13));
}

TEST(ResultContentTest, ErrorMessagesNameTheFile) {
    EXPECT_EQ(SaveErrorMessage(Kind::CannotCreate, "/tmp/a b.txt"),
              "ファイル /tmp/a b.txt を作成できません");
    EXPECT_EQ(SaveErrorMessage(Kind::WriteFailed, "/tmp/x"), "ファイル書き込みエラー");
    EXPECT_EQ(SaveErrorMessage(Kind::NotFound, "/tmp/x"), "") << "not a failure of a save";
}

TEST(ResultContentTest, NameWithoutExtensionGetsTxt) {
    EXPECT_EQ(WithDefaultExtension("/home/u/result", PathStyle::Posix), "/home/u/result.txt");
    EXPECT_EQ(WithDefaultExtension("/home/u.d/result", PathStyle::Posix), "/home/u.d/result.txt");
    EXPECT_EQ(WithDefaultExtension("/home/u/result.log", PathStyle::Posix), "/home/u/result.log");
    EXPECT_EQ(WithDefaultExtension("/home/u/.profile", PathStyle::Posix), "/home/u/.profile");
    EXPECT_EQ(WithDefaultExtension(R"(C:\out\result)", PathStyle::Windows), R"(C:\out\result.txt)");
    EXPECT_EQ(WithDefaultExtension(R"(C:\out\r.csv)", PathStyle::Windows), R"(C:\out\r.csv)");
    EXPECT_EQ(WithDefaultExtension("/home/u/", PathStyle::Posix), "/home/u/");
}

#ifndef _WIN32

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

// Runs body in a child whose files may not grow past 4 KiB, so that a write
// fails part-way as on a full disk; the child's exit status, or -1.
int ExitStatusUnderFileSizeLimit(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// How a save ended: no kind when it went through, else what it threw.
struct SaveOutcome {
    std::optional<Kind> kind;
    int errorNumber = 0;
    std::string file;
};

SaveOutcome Save(const std::string& path, std::string_view content) {
    try {
        SaveResultFile(path, content);
        return {};
    } catch (const CoreError& e) {
        return {e.kind(), e.errorNumber(), e.subject()};
    }
}

class SaveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/kelvane-save-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        m_dir = templ;
    }

    void TearDown() override {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ec);
        for (const auto& entry : fs::recursive_directory_iterator(m_dir, ec)) {
            if (entry.is_directory(ec) && !entry.is_symlink(ec))
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(m_dir, ec);
    }

    std::string at(const std::string& name) const { return m_dir + "/" + name; }

    // The names in the folder, sorted: shows a temporary file left behind.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(m_dir.c_str())) {
            while (const dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string m_dir;
};

TEST_F(SaveFileTest, WritesExactlyTheBytesAndReplacesALongerFile) {
    const std::string path = at("out.txt");
    writeFile(path, std::string(10000, 'o'));
    const std::string content("x\0\xff\xc3\r\n", 6);
    ASSERT_EQ(Save(path, content).kind, std::nullopt);
    EXPECT_EQ(readFile(path), content);
    EXPECT_EQ(entries(), std::vector<std::string>{"out.txt"});

    ASSERT_EQ(Save(path, "").kind, std::nullopt);
    EXPECT_EQ(readFile(path), "");
}

TEST_F(SaveFileTest, NewFileGetsTheUsualPermissions) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(Save(at("new.txt"), "abc").kind, std::nullopt);
    EXPECT_EQ(readFile(at("new.txt")), "abc");
    EXPECT_EQ(modeOf(at("new.txt")) & 07777, 0666 & ~mask);
}

TEST_F(SaveFileTest, ReplacedFileKeepsItsPermissions) {
    const std::string path = at("kept.txt");
    writeFile(path, "old");
    ::chmod(path.c_str(), 0604);
    ASSERT_EQ(Save(path, "new").kind, std::nullopt);
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(modeOf(path) & 07777, 0604u);
}

TEST_F(SaveFileTest, SymbolicLinksAreFollowedToTheFileTheyName) {
    ASSERT_EQ(::mkdir(at("real").c_str(), 0700), 0);
    writeFile(at("real/target.txt"), "old content");
    ::chmod(at("real/target.txt").c_str(), 0640);
    ASSERT_EQ(::symlink("real/target.txt", at("link1").c_str()), 0);
    ASSERT_EQ(::symlink(at("link1").c_str(), at("link2").c_str()), 0);

    ASSERT_EQ(Save(at("link2"), "new").kind, std::nullopt);
    EXPECT_TRUE(S_ISLNK(modeOf(at("link1"))));
    EXPECT_TRUE(S_ISLNK(modeOf(at("link2"))));
    EXPECT_EQ(readFile(at("real/target.txt")), "new");
    EXPECT_EQ(modeOf(at("real/target.txt")) & 07777, 0640u);

    // A link to a file that does not exist yet creates that file.
    ASSERT_EQ(::symlink("real/later.txt", at("dangling").c_str()), 0);
    ASSERT_EQ(Save(at("dangling"), "later").kind, std::nullopt);
    EXPECT_TRUE(S_ISLNK(modeOf(at("dangling"))));
    EXPECT_EQ(readFile(at("real/later.txt")), "later");
}

TEST_F(SaveFileTest, ReadOnlyFileOrFolderCannotBeCreated) {
    const std::string path = at("ro.txt");
    writeFile(path, "keep me");
    ::chmod(path.c_str(), 0444);
    EXPECT_EQ(Save(path, "new").kind, Kind::CannotCreate);
    EXPECT_EQ(readFile(path), "keep me");
    EXPECT_EQ(entries(), std::vector<std::string>{"ro.txt"});

    ASSERT_EQ(::mkdir(at("closed").c_str(), 0700), 0);
    writeFile(at("closed/old.txt"), "old");
    ::chmod(at("closed").c_str(), 0555);
    EXPECT_EQ(Save(at("closed/new.txt"), "x").kind, Kind::CannotCreate);

    EXPECT_EQ(Save(at("missing/new.txt"), "x").kind, Kind::CannotCreate);
    EXPECT_EQ(Save(m_dir, "x").kind, Kind::CannotCreate);
    EXPECT_EQ(Save("", "x").kind, Kind::CannotCreate);
}

// A writable file in a folder that takes no new file is written in place: its content is
// replaced, its hard links stay; a failure there is reported with the file and the reason.
TEST_F(SaveFileTest, ReadOnlyFolderWritesAWritableFileInPlace) {
    ASSERT_EQ(::mkdir(at("closed").c_str(), 0700), 0);
    writeFile(at("closed/old.txt"), "old and longer");
    ASSERT_EQ(::link(at("closed/old.txt").c_str(), at("closed/twin.txt").c_str()), 0);
    ::chmod(at("closed").c_str(), 0555);

    ASSERT_EQ(Save(at("closed/old.txt"), "x").kind, std::nullopt);
    EXPECT_EQ(readFile(at("closed/old.txt")), "x");
    EXPECT_EQ(readFile(at("closed/twin.txt")), "x") << "the hard link is kept";

    const SaveOutcome missing = Save(at("closed/new.txt"), "x");
    EXPECT_EQ(missing.kind, Kind::CannotCreate);
    EXPECT_EQ(missing.errorNumber, EACCES);
    EXPECT_EQ(missing.file, at("closed/new.txt"));

    // The write fails part-way (a file-size limit, as a full disk would): reported.
    EXPECT_EQ(ExitStatusUnderFileSizeLimit([&] {
                  const SaveOutcome r = Save(at("closed/old.txt"), std::string(100000, 'x'));
                  return r.kind == Kind::WriteFailed && r.errorNumber == EFBIG ? 0 : 1;
              }),
              0);
}

TEST_F(SaveFileTest, FailedWriteLeavesTheOldFileIntact) {
    const std::string path = at("big.txt");
    writeFile(path, "old content");
    EXPECT_EQ(ExitStatusUnderFileSizeLimit([&] {
                  return Save(path, std::string(100000, 'x')).kind == Kind::WriteFailed ? 0 : 1;
              }),
              0);
    EXPECT_EQ(readFile(path), "old content");
    EXPECT_EQ(entries(), std::vector<std::string>{"big.txt"});
}

TEST_F(SaveFileTest, DevicesAreWrittenInPlace) {
    EXPECT_EQ(Save("/dev/full", "x").kind, Kind::WriteFailed);
    EXPECT_EQ(Save("/dev/null", "x").kind, std::nullopt);
    EXPECT_TRUE(S_ISCHR(modeOf("/dev/null")));
}

#endif

} // namespace
