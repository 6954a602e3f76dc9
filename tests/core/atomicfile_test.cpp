// Replacing a file on POSIX (AtomicFilePosix.cpp): links, modes, read-only folders and files,
// and the temporary files a killed writer leaves.
#include "AtomicFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <cerrno>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kelvane::AtomicWriteOptions;
using kelvane::CoreError;
using kelvane::WriteFileAtomically;
using kelvane::WriteMethod;

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/kelvane-atomic-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        m_dir = templ;
    }
    void TearDown() override {
        std::error_code ec;
        ::chmod(m_dir.c_str(), 0700);
        for (const auto& e : fs::directory_iterator(m_dir, ec))
            if (e.is_directory(ec) && !e.is_symlink(ec))
                ::chmod(e.path().c_str(), 0700);
        fs::remove_all(m_dir, ec);
    }
    std::string at(const std::string& name) const { return (m_dir / name).string(); }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::vector<std::string> names(const std::string& folder) const {
        std::vector<std::string> list;
        for (const auto& e : fs::directory_iterator(folder))
            list.push_back(e.path().filename().string());
        std::sort(list.begin(), list.end());
        return list;
    }
    static struct stat statOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st;
    }

    fs::path m_dir;
};

TEST_F(AtomicFileTest, ReplacesByRenameAndKeepsModeAndLinks) {
    ASSERT_EQ(::mkdir(at("real").c_str(), 0700), 0);
    write(at("real/data"), "old");
    ::chmod(at("real/data").c_str(), 0640);
    ASSERT_EQ(::symlink("real/data", at("link").c_str()), 0);
    const ino_t before = statOf(at("real/data")).st_ino;

    EXPECT_EQ(WriteFileAtomically(at("link"), "new", {0600, false}), WriteMethod::Replaced);
    EXPECT_EQ(read(at("real/data")), "new");
    EXPECT_TRUE(fs::is_symlink(at("link"))) << "the link stays a link";
    EXPECT_EQ(statOf(at("real/data")).st_mode & 07777, 0640u) << "the mode is kept";
    EXPECT_NE(statOf(at("real/data")).st_ino, before) << "a new file took the old one's place";
    EXPECT_EQ(names(at("real")), std::vector<std::string>{"data"});

    WriteFileAtomically(at("fresh"), "x", {0600, false});
    EXPECT_EQ(statOf(at("fresh")).st_mode & 07777, 0600u) << "a new file gets the mode asked for";
}

// A folder that takes no new file: an existing writable file is written where it stands, which
// keeps its hard links; a new file cannot be made there.
TEST_F(AtomicFileTest, ReadOnlyFolderWritesAnExistingFileInPlace) {
    ASSERT_EQ(::mkdir(at("closed").c_str(), 0700), 0);
    write(at("closed/data"), "old and longer content");
    ASSERT_EQ(::link(at("closed/data").c_str(), at("closed/twin").c_str()), 0);
    ::chmod(at("closed").c_str(), 0555);

    EXPECT_EQ(WriteFileAtomically(at("closed/data"), "new"), WriteMethod::InPlace);
    EXPECT_EQ(read(at("closed/data")), "new");
    EXPECT_EQ(read(at("closed/twin")), "new") << "the hard link sees the new content";
    EXPECT_EQ(statOf(at("closed/data")).st_nlink, 2u);

    try {
        WriteFileAtomically(at("closed/other"), "x");
        ADD_FAILURE() << "a file was made in a read-only folder";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::CannotCreate);
        EXPECT_EQ(e.errorNumber(), EACCES);
        EXPECT_EQ(e.subject(), at("closed/other"));
    }
    EXPECT_EQ(names(at("closed")), (std::vector<std::string>{"data", "twin"}));
}

TEST_F(AtomicFileTest, ErrorsNameTheFileAndTheReason) {
    struct Case {
        const char* name;
        std::string path;
        int errorNumber;
    } cases[] = {
        {"missing folder", at("missing/file"), ENOENT},
        {"read-only file", at("ro"), EACCES},
        {"a folder", m_dir.string(), EISDIR},
    };
    write(at("ro"), "keep");
    ::chmod(at("ro").c_str(), 0444);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            WriteFileAtomically(c.path, "x");
            ADD_FAILURE() << "no error";
        } catch (const CoreError& e) {
            EXPECT_EQ(e.kind(), CoreError::Kind::CannotCreate);
            EXPECT_EQ(e.errorNumber(), c.errorNumber);
            EXPECT_EQ(e.subject(), c.path);
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(read(at("ro")), "keep");
}

// A process that has ended: its id names nobody (until the system hands it out again).
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A write that was killed leaves no temporary behind; one that a writer without unnamed files
// left is removed by the next write of that file when asked to. Files that only look alike stay: a
// user's "data.backup" or "data.a1B2c3", a temporary of another file, and one whose writer still
// runs (a second instance saving now).
TEST_F(AtomicFileTest, RemovesOnlyTemporariesAKilledWriteLeft) {
    write(at("data"), "old");
    // A writer killed half-way: the file size limit ends it inside its write.
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        const rlimit limit{4, 4};
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            WriteFileAtomically(at("data"), std::string(1000, 'x'));
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not killed";
    // Its new file had no name yet, so the system took it away with the process.
    EXPECT_EQ(names(m_dir.string()), std::vector<std::string>{"data"});
    EXPECT_EQ(read(at("data")), "old");

    // Where the system has no unnamed files, a killed writer leaves one of these.

    const std::string ended = std::to_string(endedProcess());
    const std::string running = std::to_string(::getpid());
    const std::vector<std::string> stale = {".data.kelvane-tmp-" + ended + "-Zz9Yy8"};
    const std::vector<std::string> kept = {
        "data.a1B2c3",
        "data.backup",
        "data.lock",
        ".data.kelvane-tmp-" + running + "-a1B2c3",
        ".data.kelvane-tmp-" + ended + "-toolong7",
        ".data.kelvane-tmp--a1B2c3",
        ".data.kelvane-tmp-" + ended + "a1B2c3",
        ".other.kelvane-tmp-" + ended + "-a1B2c3",
        "x.data.kelvane-tmp-" + ended + "-a1B2c3",
    };
    for (const auto& name : stale)
        write(at(name), "x");
    for (const auto& name : kept)
        write(at(name), "x");
    const std::string folderName = ".data.kelvane-tmp-" + ended + "-Dir123";
    ASSERT_EQ(::mkdir(at(folderName).c_str(), 0700), 0);

    WriteFileAtomically(at("data"), "one"); // not asked to: everything stays
    EXPECT_EQ(names(m_dir.string()).size(), 1 + stale.size() + kept.size() + 1);
    WriteFileAtomically(at("data"), "two", AtomicWriteOptions{0600, true});
    std::vector<std::string> expected = kept;
    expected.push_back("data");
    expected.push_back(folderName);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(m_dir.string()), expected);
    EXPECT_EQ(read(at("data")), "two");
}

} // namespace
