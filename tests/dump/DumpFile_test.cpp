// The read loop and the file handling of the front end: blocks of 8192 bytes,
// reading to the end of files without a length, and the rules for failed
// reads and writes.
#include "DumpFile.h"
#include "FdStreamBuf.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using ruvek::CharClasses;
using ruvek::DumpOptions;
using ruvek_test::TempDir;

struct Dumped {
    int status;
    std::string out;
    std::string err;
};

Dumped DumpFd(int fd, const std::string& name) {
    std::ostringstream out, err;
    DumpOptions opts;
    const int status = ruvek::DumpFile(fd, name, out, err, opts, CharClasses::SingleByte());
    return {status, out.str(), err.str()};
}

TEST(DumpFile, OffsetsRunOnAcrossBlocks) {
    TempDir dir;
    const auto file = dir.write("f", std::string(8193, 'x'));
    const int fd = ruvek::OpenForDump(file.c_str());
    ASSERT_GE(fd, 0);
    const Dumped d = DumpFd(fd, file.string());
    ::close(fd);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.err, "");
    // 512 full lines, then the one byte of the second block on its own line.
    EXPECT_NE(d.out.find("\n001FF0  78 "), std::string::npos);
    EXPECT_NE(d.out.find("\n002000  78 " + std::string(45, ' ') + " x \n"), std::string::npos);
    EXPECT_EQ(d.out.size(), 512u * 75 + 60);
}

TEST(DumpFile, ReadThatFailsStopsWithAMessageAndStatus1) {
    // A descriptor open for writing only: the end test sees bytes, read fails.
    TempDir dir;
    const auto file = dir.write("f", std::string(100, 'x'));
    const int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const Dumped d = DumpFd(fd, "the-name");
    ::close(fd);
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.out, "");
    EXPECT_EQ(d.err, "Can't read file : the-name : Bad file descriptor\n");
}

// A pipe has no length and cannot be positioned: it is read to its end all the
// same, and gives the dump of a file with the same bytes whatever the pieces
// it arrives in (a block is filled before it is dumped).
TEST(DumpFile, PipeIsReadToItsEndLikeAFile) {
    std::string bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += static_cast<char>(i * 7 % 251);
    TempDir dir;
    const auto file = dir.write("f", bytes);
    const int fileFd = ruvek::OpenForDump(file.c_str());
    ASSERT_GE(fileFd, 0);
    const Dumped fromFile = DumpFd(fileFd, "file");
    ::close(fileFd);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        for (std::size_t at = 0; at < bytes.size(); at += 1000) {
            const std::string piece = bytes.substr(at, 1000);
            if (::write(fds[1], piece.data(), piece.size()) != static_cast<ssize_t>(piece.size()))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(fds[1]);
    });
    const Dumped fromPipe = DumpFd(fds[0], "pipe");
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(fromPipe.status, 0);
    EXPECT_EQ(fromPipe.err, "");
    EXPECT_EQ(fromFile.status, 0);
    EXPECT_EQ(fromPipe.out.size(), 1250u * 75);
    EXPECT_EQ(fromPipe.out, fromFile.out);
}

TEST(DumpFile, ShortPipeGivesItsLines) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "abc", 3), 3);
    ::close(fds[1]);
    const Dumped d = DumpFd(fds[0], "pipe");
    ::close(fds[0]);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.out, "000000  61 62 63 " + std::string(39, ' ') + " abc \n");
}

TEST(DumpFile, FailedWriteIsReportedWithStatus1) {
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0)
        GTEST_SKIP() << "/dev/full is not available";
    TempDir dir;
    const auto file = dir.write("f", std::string(200000, 'x'));
    const int fd = ruvek::OpenForDump(file.c_str());
    ASSERT_GE(fd, 0);
    ruvek::FdStreamBuf buf(full);
    std::ostream out(&buf);
    std::ostringstream err;
    const int status =
        ruvek::DumpFile(fd, file.string(), out, err, DumpOptions{}, CharClasses::SingleByte());
    ::close(fd);
    ::close(full);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.str(), "Can't write the dump : No space left on device\n");
}

TEST(OpenForDump, DirectoryAndMissingFileCannotBeOpened) {
    TempDir dir;
    EXPECT_EQ(ruvek::OpenForDump(dir.path().c_str()), -1);
    EXPECT_EQ(ruvek::OpenForDump((dir.path() / "missing").c_str()), -1);
    const auto file = dir.write("f", "");
    const int fd = ruvek::OpenForDump(file.c_str());
    EXPECT_GE(fd, 0);
    ::close(fd);
}

TEST(FdStreamBuf, PassesSmallAndLargeWritesInOrder) {
    TempDir dir;
    const auto path = dir.path() / "out";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    std::string expected;
    {
        ruvek::FdStreamBuf buf(fd, 64);
        std::ostream out(&buf);
        for (int i = 0; i < 50; ++i) {
            const std::string piece(static_cast<std::size_t>(i * 7 % 150),
                                    static_cast<char>('a' + i % 26));
            out << piece << '\n';
            expected += piece + '\n';
        }
        out.flush();
        EXPECT_TRUE(out.good());
        EXPECT_EQ(buf.error(), 0);
    }
    ::close(fd);
    EXPECT_EQ(ruvek_test::ReadFile(path), expected);
}

} // namespace
