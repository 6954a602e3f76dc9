// ParseArgs: every argument is examined before anything is
// written, the last file name wins, options begin with "-" only here.
#include "ParseArgs.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct Parsed {
    bool ok;
    ruvek::DumpOptions opts;
    std::string err;
};

// Puts a program name at argv[0], so {"f", "-A"} arrives as argc 3. The array has no null pointer
// after the last argument, so ParseArgs has to stop by argc. The options are kept even when ok is
// false.
Parsed Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "ruvek");
    Parsed p;
    std::ostringstream err;
    p.ok = ruvek::ParseArgs(static_cast<int>(args.size()), args.data(), p.opts, err);
    p.err = err.str();
    return p;
}

// The complete error text for an invalid option, compared as a whole, so an extra or missing line
// fails the test.
const std::string kUsageText =
    std::string("ruvek  hex dump tool  Copyright (C) Halvern\n") + "usage: ruvek <file>\n";

TEST(ParseArgs, FileNameOnly) {
    const Parsed p = Parse({"data.bin"});
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.opts.NoAddress, 0);
    EXPECT_EQ(p.opts.FileArg.value_or(""), "data.bin");
    EXPECT_EQ(p.err, "");
}

TEST(ParseArgs, OptionASetsNoAddressWhateverFollowsTheLetter) {
    // "-a-" shows that even a second dash after the letter is ignored.
    for (const char* opt : {"-A", "-a", "-Axyz", "-a-"}) {
        SCOPED_TRACE(opt);
        const Parsed p = Parse({opt, "f"});
        EXPECT_TRUE(p.ok);
        EXPECT_EQ(p.opts.NoAddress, 1);
        EXPECT_EQ(p.opts.FileArg.value_or(""), "f");
    }
}

TEST(ParseArgs, OptionAfterTheFileNameCountsToo) {
    const Parsed p = Parse({"f", "-A"});
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.opts.NoAddress, 1);
}

TEST(ParseArgs, LastFileNameWins) {
    // The option between the names does not end the search: "second" replaces "first", then
    // "third" replaces "second".
    const Parsed p = Parse({"first", "-a", "second", "third"});
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.opts.FileArg.value_or(""), "third");
}

TEST(ParseArgs, SlashBeginsAPathNotAnOption) {
    // On POSIX a leading "/" begins an absolute path.
    const Parsed p = Parse({"/A"});
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.opts.NoAddress, 0);
    EXPECT_EQ(p.opts.FileArg.value_or(""), "/A");
    EXPECT_EQ(Parse({"/tmp/x.bin"}).opts.FileArg.value_or(""), "/tmp/x.bin");
}

TEST(ParseArgs, InvalidOptionWritesBannerAndUsageEvenWithAFileName) {
    // "--A" is invalid although "-A" is not, and in the last case the valid "-A" does not make up
    // for "-b".
    for (std::vector<const char*> args : std::vector<std::vector<const char*>>{
             {"-x", "f"}, {"f", "-"}, {"-"}, {"-x"}, {"--A", "f"}, {"-A", "-b", "f"}}) {
        const Parsed p = Parse(args);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.err, kUsageText); // the missing-file check is skipped
    }
}

TEST(ParseArgs, NoFileName) {
    for (std::vector<const char*> args :
         std::vector<std::vector<const char*>>{{}, {"-A"}, {"-a", "-Axyz"}}) {
        const Parsed p = Parse(args);
        EXPECT_FALSE(p.ok);
        // Options alone give this one line, without the banner or usage.
        EXPECT_EQ(p.err, "Filename not found.\n");
    }
}

TEST(ParseArgs, EmptyArgumentIsAFileName) {
    const Parsed p = Parse({""});
    EXPECT_TRUE(p.ok);
    // The fallback "unset" tells an empty name from no name at all; with "" as fallback both would
    // pass.
    EXPECT_EQ(p.opts.FileArg.value_or("unset"), "");
}

} // namespace
