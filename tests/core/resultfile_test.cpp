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

using kelvane::ContentSink;
using kelvane::CoreError;
using kelvane::PathStyle;
using kelvane::SaveArea;
using kelvane::SavedBreaks;
using Kind = CoreError::Kind;
using kelvane::SaveErrorMessage;
using kelvane::SaveResultFile;
using kelvane::WithDefaultExtension;
using kelvane::WriteResultFile;
using kelvane::WriteSavedBytes;

namespace {

// The file a save writes for area from two panes' bytes, as it reaches the file: piece by
// piece.
std::string ResultFileContent(SaveArea area, std::string_view out, std::string_view err,
                              SavedBreaks breaks) {
    std::string file;
    auto pane = [breaks](std::string_view bytes) {
        return [bytes, breaks](const ContentSink& sink) { WriteSavedBytes(bytes, breaks, sink); };
    };
    WriteResultFile(area, breaks, pane(out), pane(err),
                    [&file](std::string_view piece) { file += piece; });
    return file;
}

TEST(ResultContentTest, SaveAreaSeparatorAndLineBreaks) {
    struct Case {
        SaveArea area;
        std::string out, err;
        std::string asCollected, crLf;
    };
    const Case cases[] = {
        {SaveArea::Both, "", "", "\n", "\r\n"},
        {SaveArea::StdOut, "", "err", "", ""},
        {SaveArea::StdErr, "out", "", "", ""},
        // Standard output ending its last line: an empty line separates the two parts.
        {SaveArea::Both, "out\n", "err\n", "out\n\nerr\n", "out\r\n\r\nerr\r\n"},
        // Not ending it: the separator ends that line and no line end is added anywhere.
        {SaveArea::Both, "out", "err", "out\nerr", "out\r\nerr"},
        {SaveArea::StdOut, "a\nb", "err", "a\nb", "a\r\nb"},
        {SaveArea::StdErr, "out", "e1\ne2\n", "e1\ne2\n", "e1\r\ne2\r\n"},
        // Every kind of line break: kept as it came, or each one CR LF.
        {SaveArea::StdOut, "a\nb\r\nc\rd\r", "", "a\nb\r\nc\rd\r", "a\r\nb\r\nc\r\nd\r\n"},
        {SaveArea::Both, "\r\r\n\n\n", "x\r", "\r\r\n\n\n\nx\r", "\r\n\r\n\r\n\r\n\r\nx\r\n"},
        // Bytes that are no text pass unchanged.
        {SaveArea::Both, std::string("a\0b\xff\xc3\n\xe3\x81", 8), std::string("\x80\0", 2),
         std::string("a\0b\xff\xc3\n\xe3\x81\n\x80\0", 11),
         std::string("a\0b\xff\xc3\r\n\xe3\x81\r\n\x80\0", 13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out + " | " + c.err);
        EXPECT_EQ(ResultFileContent(c.area, c.out, c.err, SavedBreaks::AsCollected), c.asCollected);
        EXPECT_EQ(ResultFileContent(c.area, c.out, c.err, SavedBreaks::CrLf), c.crLf);
    }
}

// Large bytes go through a small buffer (a CR LF split across its end included); bytes kept
// as they came go to the file as they stand, without a copy.
TEST(ResultContentTest, LargeBytesStreamThroughASmallBuffer) {
    std::string bytes;
    for (int i = 0; i < 40000; ++i)
        bytes += i % 3 == 0 ? "line\r\n" : i % 3 == 1 ? "x\n" : "yy\r";
    std::string expected;
    for (int i = 0; i < 40000; ++i)
        expected += i % 3 == 0 ? "line\r\n" : i % 3 == 1 ? "x\r\n" : "yy\r\n";
    std::string file;
    std::size_t largest = 0;
    WriteSavedBytes(bytes, SavedBreaks::CrLf, [&](std::string_view piece) {
        file += piece;
        largest = std::max(largest, piece.size());
    });
    EXPECT_EQ(file, expected);
    EXPECT_LE(largest, std::size_t(64 * 1024));

    std::vector<std::string_view> pieces;
    WriteSavedBytes(bytes, SavedBreaks::AsCollected,
                    [&](std::string_view piece) { pieces.push_back(piece); });
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].data(), bytes.data());
    EXPECT_EQ(pieces[0].size(), bytes.size());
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

// Runs body in a child; its exit status, or -1 when it did not exit (a signal, an exception).
int ExitStatusInChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        int status = 1;
        try {
            status = body();
        } catch (...) {
            ::abort();
        }
        ::_exit(status);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Runs body in a child whose files may not grow past 4 KiB, so that a write
// fails part-way as on a full disk; the child's exit status, or -1.
int ExitStatusUnderFileSizeLimit(const std::function<int()>& body) {
    return ExitStatusInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return body();
    });
}

// How a save ended: no kind when it went through, else what it threw.
struct SaveOutcome {
    std::optional<Kind> kind;
    int errorNumber = 0;
    std::string file;
};

SaveOutcome Save(const std::string& path, std::string_view content) {
    try {
        SaveResultFile(path, [content](const ContentSink& sink) { sink(content); });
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

// A save that is killed half-way, or whose content fails half-way, leaves nothing behind:
// no temporary and no part of the new file; an old file stays as it was.
TEST_F(SaveFileTest, InterruptedSaveLeavesNoTemporary) {
    writeFile(at("old.txt"), "old content");
    const std::string block(1 << 20, 'x');
    for (const std::string name : {"new.txt", "old.txt"}) {
        SCOPED_TRACE(name);
        // Killed: the child writes 8 MiB, tells so, and waits to be killed.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            SaveResultFile(at(name), [&](const ContentSink& sink) {
                for (int i = 0; i < 8; ++i)
                    sink(block);
                (void)!::write(ready[1], "w", 1);
                for (;;)
                    ::pause();
            });
            ::_exit(0);
        }
        ::close(ready[1]);
        char c = 0;
        EXPECT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(entries(), std::vector<std::string>{"old.txt"});

        // The content fails: what it throws is passed on.
        EXPECT_THROW(SaveResultFile(at(name),
                                    [&](const ContentSink& sink) {
                                        sink(block);
                                        throw std::runtime_error("no more");
                                    }),
                     std::runtime_error);
        EXPECT_EQ(entries(), std::vector<std::string>{"old.txt"});
        EXPECT_EQ(readFile(at("old.txt")), "old content");
    }
}

// Saving takes no memory in proportion to what is saved: two panes of 128 MiB are saved,
// both ways of writing line breaks, with 32 MiB of address space to spare.
TEST_F(SaveFileTest, SavesPanesFarLargerThanTheMemoryLeft) {
    const std::size_t size = std::size_t(128) << 20;
    std::string pane;
    pane.reserve(size);
    while (pane.size() + 5 <= size)
        pane += "line\n";
    for (const SavedBreaks breaks : {SavedBreaks::AsCollected, SavedBreaks::CrLf}) {
        const std::string path = at(breaks == SavedBreaks::CrLf ? "crlf.txt" : "lf.txt");
        EXPECT_EQ(
            ExitStatusInChild([&] {
                std::ifstream statm("/proc/self/statm");
                std::size_t pages = 0;
                statm >> pages;
                const rlim_t limit = pages * std::size_t(::sysconf(_SC_PAGESIZE)) + (32 << 20);
                const rlimit as{limit, limit};
                if (::setrlimit(RLIMIT_AS, &as) != 0)
                    return 2;
                auto part = [&](const ContentSink& sink) { WriteSavedBytes(pane, breaks, sink); };
                SaveResultFile(path, [&](const ContentSink& sink) {
                    WriteResultFile(SaveArea::Both, breaks, part, part, sink);
                });
                return 0;
            }),
            0);
        const std::size_t lines = pane.size() / 5;
        const std::size_t breakSize = breaks == SavedBreaks::CrLf ? 2 : 1;
        EXPECT_EQ(std::filesystem::file_size(path), 2 * lines * (4 + breakSize) + breakSize);
        std::filesystem::remove(path);
    }
}

TEST_F(SaveFileTest, DevicesAreWrittenInPlace) {
    EXPECT_EQ(Save("/dev/full", "x").kind, Kind::WriteFailed);
    EXPECT_EQ(Save("/dev/null", "x").kind, std::nullopt);
    EXPECT_TRUE(S_ISCHR(modeOf("/dev/null")));
}

#endif

} // namespace
