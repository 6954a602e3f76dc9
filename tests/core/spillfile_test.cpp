// The unnamed temporary file that output goes on into past what memory
// keeps, and the limit that decides when.
#include "CoreError.h"
#include "SpillFile.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(SpillFile, HasNoNameAndReadsBackThroughMappedViews) {
    std::string name =
        (std::filesystem::temp_directory_path() / "kelvane-spillfile-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so the name must be a writable, null-terminated
    // buffer.
    const std::string folder = ::mkdtemp(name.data());
    {
        auto file = kelvane::SpillFile::Create(folder);
        std::string bytes;
        // Just over three granules, so that the view taken from offset g covers two whole granules
        // and ends inside another.
        for (int i = 0; bytes.size() < 3 * kelvane::SpillFile::Granularity() + 100; ++i)
            bytes += "line " + std::to_string(i) + "\n";
        // Two appends, so the second must continue where the first stopped; the size and the
        // compare below would show a gap or an overlap.
        file->Append(bytes.data(), bytes.size() / 2);
        file->Append(bytes.data() + bytes.size() / 2, bytes.size() - bytes.size() / 2);
        EXPECT_EQ(file->Size(), int64_t(bytes.size()));
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << "the file can be seen";
        const size_t g = kelvane::SpillFile::Granularity();
        const auto view = file->Map(int64_t(g), bytes.size() - g);
        ASSERT_NE(view.mapping, nullptr);
        EXPECT_EQ(std::memcmp(view.mapping, bytes.data() + g, bytes.size() - g), 0);
        kelvane::SpillFile::Unmap(view);
    }
    std::filesystem::remove_all(folder);
}

TEST(SpillFile, AFolderThatCannotTakeItIsNamedInTheError) {
    try {
        kelvane::SpillFile::Create("/nonexistent/kelvane-folder");
        FAIL() << "no error";
    } catch (const kelvane::CoreError& e) {
        EXPECT_EQ(e.kind(), kelvane::CoreError::Kind::CannotCreate);
        EXPECT_EQ(e.subject(), "/nonexistent/kelvane-folder");
        EXPECT_NE(std::string(e.what()).find("/nonexistent/kelvane-folder"), std::string::npos);
    }
}

// SpillThreshold in a child that has the environment and limit given.
int64_t ThresholdIn(const char* setting, rlim_t addressSpace) {
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    // The variable and the limit are set only in the child, so they end with it and neither this
    // process nor the next case sees them.
    const pid_t child = ::fork();
    if (child == 0) {
        // Null and "" are different cases here: null removes the variable, while "" leaves it set
        // but empty.
        if (setting)
            ::setenv("KELVANE_SPILL_BYTES", setting, 1);
        else
            ::unsetenv("KELVANE_SPILL_BYTES");
        if (addressSpace != RLIM_INFINITY) {
            const rlimit limit{addressSpace, addressSpace};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        const int64_t n = kelvane::SpillThreshold();
        [[maybe_unused]] const ssize_t w = ::write(out[1], &n, sizeof n);
        ::_exit(0);
    }
    ::close(out[1]);
    int64_t n = -1;
    // A child that dies before it writes leaves the pipe empty. As this process has closed its own
    // write end, read then meets end of file instead of waiting, and the result is -1.
    if (::read(out[0], &n, sizeof n) != ssize_t(sizeof n))
        n = -1;
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    return n;
}

TEST(SpillThreshold, FollowsTheAddressSpaceAndTheSetting) {
    constexpr int64_t MiB = 1 << 20;
    // Only the range of this value is fixed. It may already be lower than a share of the address
    // space, which is why the checks below take the smaller of the two.
    const int64_t unlimited = ThresholdIn(nullptr, RLIM_INFINITY);
    EXPECT_LE(unlimited, 1024 * MiB);
    EXPECT_GE(unlimited, 16 * MiB);
    // The threshold is an eighth of the address space: 800 MiB gives 100 MiB, and 3000000 KiB
    // below gives 375000 KiB.
    EXPECT_EQ(ThresholdIn(nullptr, rlim_t(800) * MiB), std::min(unlimited, 100 * MiB));
    EXPECT_EQ(ThresholdIn(nullptr, rlim_t(3000000) * 1024),
              std::min<int64_t>(unlimited, 375000 * 1024));
    // An eighth of 64 MiB would be 8 MiB, so the lower bound applies.
    EXPECT_EQ(ThresholdIn(nullptr, rlim_t(64) * MiB), 16 * MiB); // never below 16 MiB
    EXPECT_EQ(ThresholdIn("5000000", RLIM_INFINITY), 5000000);
    // A setting may go below 16 MiB, but 12 is raised to 4096. Text that is no number, or is
    // empty, counts as no setting at all.
    EXPECT_EQ(ThresholdIn("12", RLIM_INFINITY), 4096);
    EXPECT_EQ(ThresholdIn("lots", RLIM_INFINITY), unlimited);
    EXPECT_EQ(ThresholdIn("", rlim_t(800) * MiB), std::min(unlimited, 100 * MiB));
}

} // namespace
