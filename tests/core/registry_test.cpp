/*
 * Drives RegFileStore, a settings store kept in a REGEDIT4 text file, against real files in a
 * temporary folder. A test opens a key, reads or writes values under it, and calls flush, which is
 * when pending writes reach the disk. The results are checked through the file's bytes or through
 * a second store that reads the file afresh. Beyond the format, the tests pin how a save treats
 * other writers, locks, links, file modes, unreadable lines and paths that cannot be used. Those
 * that need POSIX calls are left out on Windows.
 */
#include "RegFileStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kelvane::CoreError;
using Kind = CoreError::Kind;

namespace {

// Gives each test its own folder, so tests cannot see each other's settings, lock or backup files.
class RegFileStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir =
            fs::temp_directory_path() / ("kelvane-reg-" + std::to_string(std::random_device()()));
        // create_directory returns false for a folder that is already there, so a clash of random
        // names stops the test instead of sharing files.
        ASSERT_TRUE(fs::create_directory(m_dir));
        // The "kelvane" folder is not made here. A test that starts without a file thereby also
        // checks that the store creates the folder.
        m_file = m_dir / "kelvane" / "registry.reg";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Replaces the whole file. Binary mode keeps "\r\n" and "\n" exactly as given on every
    // platform.
    void writeFile(const std::string& text) {
        fs::create_directories(m_file.parent_path());
        std::ofstream(m_file, std::ios::binary) << text;
    }
    // A file that cannot be opened reads as "", the same as an empty one.
    static std::string readFile(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::string fileText() const { return readFile(m_file); }

    fs::path m_dir;
    fs::path m_file;
};

// One value of each kind the reader meets, with the CRLF line ends and folded hex list of an
// export. Several tests rely on its exact text and on the blank line at its end.
const std::string kExport = "REGEDIT4\r\n"
                            "\r\n"
                            "; kept as it stands\r\n"
                            "[HKEY_CURRENT_USER\\Software\\Test\\Key]\r\n"
                            "\"Text\"=\"plain\"\r\n"
                            "\"Count\"=dword:0000000a\r\n"
                            "\"Minus\"=dword:ffffffff\r\n"
                            "\"Expand\"=hex(2):25,48,4f,4d,45,25,00\r\n"
                            "\"Multi\"=hex(7):61,00,62,00,\\\r\n"
                            "  00,00\r\n"
                            "\"Blob\"=hex:01,02\r\n"
                            "\"Hex4\"=hex(4):0c,00,00,00\r\n"
                            "@=\"default\"\r\n"
                            "\r\n";

TEST_F(RegFileStoreTest, ReadsEveryTypeOfAnExport) {
    writeFile(kExport);
    // The store takes the path; the keys opened below are relative to HKEY_CURRENT_USER.
    RegFileStore store(m_file);
    ASSERT_TRUE(store.openKey("Software\\Test\\Key", false));
    EXPECT_EQ(store.readString("Text"), "plain");
    EXPECT_EQ(store.readString("text"), "plain") << "value names ignore letter case";
    EXPECT_EQ(store.readInteger("Count"), 10);
    // The dword is read as a signed 32-bit number, so ffffffff is -1.
    EXPECT_EQ(store.readInteger("Minus"), -1);
    // The stored bytes are 25,48,4f,4d,45,25,00; the closing 00 is not part of the returned text.
    EXPECT_EQ(store.readString("Expand"), "%HOME%") << "expandable text is taken literally";
    // hex(4) is a dword given as bytes, low byte first: 0c,00,00,00 is 12.
    EXPECT_EQ(store.readInteger("Hex4"), 12);
    EXPECT_EQ(store.readString(""), "default");
    // A missing text is "" without an error, unlike a missing integer, which throws NotFound in
    // the next test.
    EXPECT_EQ(store.readString("Missing"), "");
    EXPECT_EQ(store.droppedLines(), 0);
}

TEST_F(RegFileStoreTest, ReportsMissingAndWrongTypes) {
    writeFile(kExport);
    RegFileStore store(m_file);
    ASSERT_TRUE(store.openKey("Software\\Test\\Key", false));
    // integer picks the read call. "Blob" appears twice because neither call may accept binary
    // data, and "Multi" shows that a list of texts is not taken for one text.
    struct Case {
        const char* name;
        bool integer;
        Kind expected;
    } cases[] = {
        {"Missing", true, Kind::NotFound}, {"Text", true, Kind::WrongType},
        {"Blob", true, Kind::WrongType},   {"Count", false, Kind::WrongType},
        {"Multi", false, Kind::WrongType}, {"Blob", false, Kind::WrongType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            if (c.integer)
                store.readInteger(c.name);
            else
                store.readString(c.name);
            ADD_FAILURE() << "no error";
        } catch (const CoreError& e) {
            EXPECT_EQ(e.kind(), c.expected);
        }
    }
    store.closeKey();
    // With no key open even a text read throws, rather than giving the "" of a missing value.
    EXPECT_THROW(store.readString("Text"), CoreError);
}

TEST_F(RegFileStoreTest, OpensKeysWithAndWithoutCreating) {
    writeFile(kExport);
    RegFileStore store(m_file);
    // Without the create flag a missing key gives false, not an exception.
    EXPECT_FALSE(store.openKey("Software\\Other", false));
    EXPECT_TRUE(store.openKey("Software\\Test", false)) << "a key above a stored key exists";
    EXPECT_TRUE(store.openKey("SOFTWARE\\test\\KEY", false));
    // Creating a deep key needs no section for "Software\Other" above it; only the full path is
    // written.
    ASSERT_TRUE(store.openKey("Software\\Other\\Deep", true));
    store.writeString("A", "b");
    store.flush();
    // The leading "\n" makes the header start a line, and the value must follow it directly.
    EXPECT_NE(fileText().find("\n[HKEY_CURRENT_USER\\Software\\Other\\Deep]\n\"A\"=\"b\"\n"),
              std::string::npos)
        << fileText();
}

// Starts with no file, so the expected text is entirely the store's own: LF line ends and a blank
// line after each key.
TEST_F(RegFileStoreTest, WritesTheExportFormat) {
    RegFileStore store(m_file);
    ASSERT_TRUE(store.openKey("Software\\T", true));
    store.writeString("S", "x");
    store.writeInteger("N", 10);
    store.writeInteger("M", -1);
    store.writeString("S", "y"); // replaces in place
    // Closing the key does not lose its writes; the single flush below saves both keys.
    store.closeKey();
    ASSERT_TRUE(store.openKey("Software\\U", true));
    // The line break forces the hex(1) form: 61,0a,62 and a closing 00.
    store.writeString("Lines", "a\nb");
    store.flush();
    EXPECT_EQ(fileText(), "REGEDIT4\n"
                          "\n"
                          "[HKEY_CURRENT_USER\\Software\\T]\n"
                          "\"S\"=\"y\"\n"
                          "\"N\"=dword:0000000a\n"
                          "\"M\"=dword:ffffffff\n"
                          "\n"
                          "[HKEY_CURRENT_USER\\Software\\U]\n"
                          "\"Lines\"=hex(1):61,0a,62,00\n"
                          "\n");
}

TEST_F(RegFileStoreTest, TextsRoundTripThroughTheFile) {
    // Each text is a case for the writer: a final backslash, quotes, both together, multi-byte
    // characters, line breaks, a tab, a list long enough to fold, and the empty text.
    const std::string texts[] = {
        "C:\\dir\\",
        "say \"hi\"",
        "\\\"",
        "日本語のコマンド \"ファイル名\"",
        "two\r\nlines",
        "tab\there",
        std::string(200, 'x') + "\n" + std::string(100, 'y'), // a long hex(1) list
        "",
    };
    {
        // The block ends this store's life before the file is examined, so the second store can
        // have its values only from disk.
        RegFileStore store(m_file);
        ASSERT_TRUE(store.openKey("Software\\T", true));
        for (std::size_t i = 0; i < std::size(texts); ++i)
            store.writeString("V" + std::to_string(i), texts[i]);
        store.flush();
    }
    std::string text = fileText();
    EXPECT_NE(text.find("\"V0\"=\"C:\\\\dir\\\\\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"V1\"=\"say \\\"hi\\\"\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("日本語のコマンド"), std::string::npos) << "bytes are stored as they are";
    // Folding is checked in bytes per line. The long text has 200 + 1 + 100 characters, which as
    // one hex list would be far wider than 80 columns.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;

    RegFileStore again(m_file);
    ASSERT_TRUE(again.openKey("Software\\T", false));
    for (std::size_t i = 0; i < std::size(texts); ++i)
        EXPECT_EQ(again.readString("V" + std::to_string(i)), texts[i]) << i;
    EXPECT_EQ(again.droppedLines(), 0);
}

// A save changes the lines of written values only; comments, other types and keys outside
// HKEY_CURRENT_USER stay. Line ends are the exception: a CRLF file comes back with LF.
TEST_F(RegFileStoreTest, KeepsEverythingItDoesNotWrite) {
    writeFile(kExport + "[HKEY_LOCAL_MACHINE\\Software\\Foreign]\r\n\"X\"=\"y\"\r\n");
    RegFileStore store(m_file);
    ASSERT_TRUE(store.openKey("Software\\Test\\Key", false));
    store.writeInteger("Count", 11);
    store.writeString("New", "n");
    store.flush();

    std::string expected = kExport + "[HKEY_LOCAL_MACHINE\\Software\\Foreign]\r\n\"X\"=\"y\"\r\n";
    std::string lf;
    for (char c : expected)
        if (c != '\r')
            lf += c;
    expected = lf;
    // 22 is the length of the old "Count" line without its line end: 7 for the quoted name, 1 for
    // "=", 6 for "dword:" and 8 digits.
    expected.replace(expected.find("\"Count\"=dword:0000000a"), 22, "\"Count\"=dword:0000000b");
    // The + 1 steps past the line end of the key's last value, so "New" lands ahead of the blank
    // line that closes the section.
    expected.insert(expected.find("\n\n[HKEY_LOCAL_MACHINE") + 1, "\"New\"=\"n\"\n");
    EXPECT_EQ(fileText(), expected);
}

// A flush applies this store's own writes to the file as it is now, not to the copy read earlier.
// Writing the old copy back would undo the other program's changes.
TEST_F(RegFileStoreTest, MergesWithWhatOthersWroteSinceTheRead) {
    writeFile("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\T]\n\"Mine\"=\"old\"\n\"Theirs\"=\"1\"\n");
    RegFileStore store(m_file);
    ASSERT_TRUE(store.openKey("Software\\T", false));
    // Shows that the store has loaded the old text before the other one saves.
    EXPECT_EQ(store.readString("Mine"), "old");

    // Another program replaces the file meanwhile.
    RegFileStore other(m_file);
    ASSERT_TRUE(other.openKey("Software\\T", false));
    other.writeString("Theirs", "2");
    other.writeString("Mine", "theirs");
    other.closeKey();
    ASSERT_TRUE(other.openKey("Software\\Elsewhere", true));
    other.writeInteger("Z", 5);
    other.flush();

    // Both wrote "Mine", and the later flush wins. "Theirs" was only loaded here, so the 2 on disk
    // must survive, not the 1 in memory.
    store.writeString("Mine", "new");
    store.flush();

    // A third store is needed, since the first two may answer from what they hold in memory.
    RegFileStore check(m_file);
    ASSERT_TRUE(check.openKey("Software\\T", false));
    EXPECT_EQ(check.readString("Mine"), "new");
    EXPECT_EQ(check.readString("Theirs"), "2");
    ASSERT_TRUE(check.openKey("Software\\Elsewhere", false));
    EXPECT_EQ(check.readInteger("Z"), 5);
}

#ifndef _WIN32
// Settings are for their owner alone: a new file gets mode 0600 and a new folder 0700. The lock
// file stays behind after a save and belongs in the listing.
TEST_F(RegFileStoreTest, ReplacesTheFileAtomicallyWithPrivateModes) {
    RegFileStore store(m_file);
    ASSERT_TRUE(store.openKey("Software\\T", true));
    store.writeString("S", "x");
    store.flush();

    struct stat st {};
    ASSERT_EQ(::stat(m_file.c_str(), &st), 0);
    // The mask strips the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(m_file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_file.parent_path()))
        names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"registry.reg", "registry.reg.lock"}))
        << "no temporary file is left behind";
}

TEST_F(RegFileStoreTest, WaitsForTheLockAndGivesUpWithoutWriting) {
    RegFileStore store(m_file);
    ASSERT_TRUE(store.openKey("Software\\T", true));
    store.writeString("S", "x");
    // The store makes the folder no earlier than its first save, so the test must make it before
    // it can create the lock file.
    fs::create_directories(m_file.parent_path());
    int held = ::open(store.lockPath().c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file, not to the process. This separate open therefore
    // keeps the store out just as another program would.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Short, so that the expected failure does not hold up the test run.
    store.setLockTimeout(50ms);
    try {
        store.flush();
        ADD_FAILURE() << "flush went ahead under another writer's lock";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), Kind::Io);
        EXPECT_NE(std::string(e.what()).find("registry.reg.lock"), std::string::npos) << e.what();
    }
    // The failed flush must stop before it makes the settings file.
    EXPECT_FALSE(fs::exists(m_file));
    ::close(held);
    // Works once the descriptor above is closed, as closing it releases the lock.
    store.flush(); // the writes are still pending
    EXPECT_NE(fileText().find("\"S\"=\"x\""), std::string::npos);
}

// The owner's choices survive a save: the mode of the file, a symbolic link to it (dotfiles
// kept elsewhere), and a file marked read-only, which is not written at all.
TEST_F(RegFileStoreTest, KeepsTheModeTheLinkAndAReadOnlyFile) {
    const std::string stored = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\T]\n\"S\"=\"old\"\n";
    // Each call uses a new store, so it meets the file, link or mode as the test has just arranged
    // it.
    auto save = [&] {
        RegFileStore store(m_file);
        EXPECT_TRUE(store.openKey("Software\\T", false));
        store.writeString("S", "new");
        store.flush();
    };
    writeFile(stored);
    ::chmod(m_file.c_str(), 0644);
    save();
    struct stat st {};
    ASSERT_EQ(::stat(m_file.c_str(), &st), 0);
    // 0644 differs from the 0600 of a newly made file, so this shows the mode was carried over.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // The settings file moves away and a link takes its place at the path the store is given.
    const fs::path real = m_dir / "dotfiles" / "kelvane.reg";
    fs::create_directories(real.parent_path());
    fs::rename(m_file, real);
    fs::create_symlink(real, m_file);
    save();
    EXPECT_TRUE(fs::is_symlink(m_file)) << "the link is not replaced by a plain file";
    EXPECT_NE(readFile(real).find("\"S\"=\"new\""), std::string::npos) << readFile(real);

    // Removes the link and not its target; otherwise writeFile would write through the link into
    // the other folder.
    fs::remove(m_file);
    writeFile(stored);
    ::chmod(m_file.c_str(), 0444);
    try {
        save();
        ADD_FAILURE() << "a read-only settings file was written";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), Kind::Io);
        // The error number is that of a refused access, and the subject is the settings file
        // rather than a temporary one.
        EXPECT_EQ(e.errorNumber(), EACCES);
        EXPECT_EQ(e.subject(), m_file.string());
        EXPECT_NE(std::string(e.what()).find("registry.reg"), std::string::npos) << e.what();
    }
    EXPECT_EQ(fileText(), stored);
    ASSERT_EQ(::stat(m_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// A save that was killed leaves its temporary file; the next save removes it, and nothing else
// of the folder: a user's "registry.reg.backup" or "registry.reg.Ab3dE9" stays, and so does the
// temporary of another instance that is saving right now.
TEST_F(RegFileStoreTest, RemovesOnlyTheTemporaryFilesOfAKilledSave) {
    writeFile("REGEDIT4\n");
    // Forking a child that exits at once, and waiting for it, yields the process id of a process
    // that has ended. _exit keeps the child from running the test program's own clean-up.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    // A temporary name carries the id of the process that made it, which tells a leftover from a
    // save in progress: this prefix has the ended child's id, the next one the id of this running
    // test.
    const std::string dead = ".registry.reg.kelvane-tmp-" + std::to_string(ended) + "-";
    const std::string live = ".registry.reg.kelvane-tmp-" + std::to_string(::getpid()) + "-";
    const fs::path folder = m_file.parent_path();
    std::ofstream(folder / (dead + "Ab3dE9")) << "REGEDIT4\n; half";
    std::ofstream(folder / (dead + "q1W2e3")) << "REGEDIT4\n; half";
    // Names that look like the store's own in part: two lack the temporary prefix, and the third
    // has it with a live process id.
    const std::vector<std::string> kept = {"registry.reg.backup", "registry.reg.Ab3dE9",
                                           live + "z9Y8x7"};
    for (const auto& name : kept)
        std::ofstream(folder / name) << "mine";
    RegFileStore store(m_file);
    ASSERT_TRUE(store.openKey("Software\\T", true));
    store.writeString("S", "x");
    store.flush();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // The three kept files plus the settings file and its lock; both leftovers of the ended
    // process must be missing.
    std::vector<std::string> expected = kept;
    expected.push_back("registry.reg");
    expected.push_back("registry.reg.lock");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // The content is compared too, so a file that was removed and made again would be noticed.
    for (const auto& name : kept)
        EXPECT_EQ(readFile(folder / name), "mine") << name;
}

// A symbolic link where the lock file belongs is not followed, whether it names a user's file
// or nothing yet: the file stays untouched (or unmade), the settings file is not written without
// the lock, and the error names the link.
TEST_F(RegFileStoreTest, DoesNotFollowALinkInPlaceOfTheLockFile) {
    const fs::path mine = m_dir / "notes.txt";
    const fs::path nothing = m_dir / "made-by-nobody";
    // First a link to an existing file, then one whose target does not exist.
    for (const fs::path& linkTarget : {mine, nothing}) {
        SCOPED_TRACE(linkTarget.filename().string());
        // Resets the settings file and the user's file for each pass, as the checks below compare
        // their full content.
        writeFile("REGEDIT4\n");
        std::ofstream(mine, std::ios::binary) << "mine";
        ::chmod(mine.c_str(), 0644);
        struct stat before {};
        // The mode is noted because a lock file opened through the link could have its permissions
        // changed even with its text left alone.
        ASSERT_EQ(::stat(mine.c_str(), &before), 0);
        RegFileStore store(m_file);
        // Clears the link left by the first pass, since create_symlink fails on a name that
        // exists. Removing a missing name is no error.
        fs::remove(store.lockPath());
        fs::create_symlink(linkTarget, store.lockPath());
        ASSERT_TRUE(store.openKey("Software\\T", true));
        store.writeString("S", "x");
        try {
            store.flush();
            ADD_FAILURE() << "the save went ahead through the link";
        } catch (const CoreError& e) {
            EXPECT_EQ(e.kind(), Kind::Io);
            // The subject is the lock path, not the settings file, so the user learns which name
            // to look at.
            EXPECT_EQ(e.subject(), store.lockPath().string());
            const std::string what = e.what();
            EXPECT_NE(what.find("symbolic link"), std::string::npos) << what;
            EXPECT_NE(what.find(store.lockPath().string()), std::string::npos) << what;
        }
        // The pending write must not reach the file when the lock cannot be taken.
        EXPECT_EQ(fileText(), "REGEDIT4\n");
        EXPECT_TRUE(fs::is_symlink(store.lockPath()));
        EXPECT_EQ(readFile(mine), "mine");
        struct stat after {};
        ASSERT_EQ(::stat(mine.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_FALSE(fs::exists(nothing)) << "no file is made where the link points";
    }
}

// Anything but a regular file (here a FIFO, whose plain open would wait for a writer for good)
// is not read: it is reported, naming the file, and left as it is.
TEST_F(RegFileStoreTest, LeavesAFifoAloneAndSaysSo) {
    fs::create_directories(m_file.parent_path());
    // The FIFO stands where the settings file belongs, and no process opens its other end.
    ASSERT_EQ(::mkfifo(m_file.c_str(), 0600), 0);
    // In a child, so that a store that blocks ends the test instead of hanging it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code, 0 for success, because a failed EXPECT in it would
    // not reach the parent's results. The alarm ends a child that blocks for ten seconds.
    if (child == 0) {
        ::alarm(10);
        RegFileStore store(m_file);
        // Even with the create flag the open must fail; starting from empty settings would let a
        // later save replace the FIFO.
        const bool opened = store.openKey("Software\\T", true);
        const std::string error = store.openError();
        bool flushFailed = false;
        try {
            // Nothing was written, yet flush must still throw and name the file.
            store.flush();
        } catch (const CoreError& e) {
            flushFailed = e.kind() == Kind::Io && e.subject() == m_file.string();
        }
        const bool reported = error.find("not a regular file") != std::string::npos &&
                              error.find(m_file.string()) != std::string::npos;
        ::_exit(!opened && reported && flushFailed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by the alarm dies from a signal, so WIFEXITED is false; a failed check inside
    // it shows as exit code 1 instead.
    EXPECT_TRUE(WIFEXITED(status)) << "the store hung on the FIFO";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fs::status(m_file).type(), fs::file_type::fifo);
}
#endif // !_WIN32

TEST_F(RegFileStoreTest, BacksUpAFileWithUnreadableLinesOnce) {
    // Every case costs at least one line on reading. The duplicate case overrides gone: its name
    // "Dup" survives with "second", and only "first" disappears.
    struct Case {
        const char* name;
        std::string lines;
        const char* gone = "Bad"; // what the rewritten file no longer holds
    } cases[] = {
        {"bad dword", "\"Bad\"=dword:12x\n"},
        {"long dword", "\"Bad\"=dword:123456789\n"},
        {"free text", "Bad line\n"},
        {"unclosed", "\"Bad=\"x\"\n"},
        {"unknown escape", "\"Bad\"=\"a\\qb\"\n"},
        {"trailing text", "\"Bad\"=\"a\" b\n"},
        {"bad hex", "\"Bad\"=hex:1,zz\n"},
        {"hex continued at the end", "\"Bad\"=hex:01,\\\n"},
        {"unknown type", "\"Bad\"=qword:1\n"},
        {"deletion", "\"Bad\"=-\n"},
        {"shadowed duplicate", "\"Dup\"=\"first\"\n\"Dup\"=\"second\"\n", "first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a backup or lock from the one before.
        fs::remove_all(m_file.parent_path());
        const std::string original =
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\T]\n\"Good\"=\"yes\"\n" + c.lines;
        writeFile(original);
        RegFileStore store(m_file);
        ASSERT_TRUE(store.openKey("Software\\T", false));
        EXPECT_EQ(store.readString("Good"), "yes");
        // At least one, as the cases are not meant to fix the exact number of lines.
        EXPECT_GE(store.droppedLines(), 1);
        store.writeInteger("Other", 1);
        store.flush();
        // The backup is the file as it was before the save, byte for byte, including the lines
        // that the rewrite leaves out.
        EXPECT_EQ(readFile(store.backupPath()), original);
        EXPECT_EQ(fileText().find(c.gone), std::string::npos) << fileText();

        // The rewritten file is clean, so a later save leaves the backup alone.
        std::ofstream(store.backupPath()) << "sentinel";
        // Replacing the backup with a marker shows whether the second save writes it again; it
        // must not, as this store dropped no lines.
        RegFileStore next(m_file);
        ASSERT_TRUE(next.openKey("Software\\T", false));
        EXPECT_EQ(next.droppedLines(), 0);
        next.writeInteger("Other", 2);
        next.flush();
        EXPECT_EQ(readFile(store.backupPath()), "sentinel");
    }
}

TEST_F(RegFileStoreTest, DropsValuesOutsideAReadableSection) {
    // The text has no REGEDIT4 line, and its absence does not add to the count of dropped lines.
    writeFile("\"Early\"=\"x\"\n"
              "[HKEY_CURRENT_USER\\Software\\T]\n\"A\"=\"1\"\n"
              "[HKEY_CURRENT_USER\\Software\\Broken\n\"B\"=\"2\"\n"
              "[-HKEY_CURRENT_USER\\Software\\Gone]\n\"C\"=\"3\"\n");
    RegFileStore store(m_file);
    ASSERT_TRUE(store.openKey("Software\\T", false));
    EXPECT_EQ(store.readString("A"), "1");
    // The broken header comes after T. If it were merely skipped, "B" would be read as a value of
    // T.
    EXPECT_EQ(store.readString("B"), "") << "a value under a broken header is not filed under T";
    EXPECT_EQ(store.readString("C"), "");
    EXPECT_EQ(store.droppedLines(), 5) << "a value before any section, two headers, two values";
}

TEST_F(RegFileStoreTest, NeverReplacesAFileItCannotRead) {
    fs::create_directories(m_file); // a folder where the file should be
    RegFileStore store(m_file);
    // Both opens fail, with and without the create flag: a path that exists but cannot be read is
    // not treated as a missing file.
    EXPECT_FALSE(store.openKey("Software\\T", false));
    EXPECT_FALSE(store.openKey("Software\\T", true));
    EXPECT_NE(store.loadError().find("registry.reg"), std::string::npos) << store.loadError();
    // Throws although no value was written, and the folder is still there afterwards.
    EXPECT_THROW(store.flush(), CoreError);
    EXPECT_TRUE(fs::is_directory(m_file));
}

TEST_F(RegFileStoreTest, ReportsAFolderThatCannotBeMade) {
    std::ofstream(m_dir / "plain") << "a file, not a folder";
    RegFileStore store(m_dir / "plain" / "kelvane" / "registry.reg");
    // Opening succeeds because there is no settings file to read yet. The trouble shows at flush,
    // when a folder would have to be made below the plain file.
    ASSERT_TRUE(store.openKey("Software\\T", true));
    store.writeString("S", "x");
    try {
        store.flush();
        ADD_FAILURE() << "no error";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), Kind::Io);
        // The message must name the path, so that the user can find what is in the way.
        EXPECT_NE(std::string(e.what()).find("plain"), std::string::npos) << e.what();
    }
}

#ifndef _WIN32
// The path uses XDG_CONFIG_HOME when it holds an absolute path. Unset, empty and relative values
// all fall back to ".config" under HOME.
TEST_F(RegFileStoreTest, DefaultPathFollowsXdgConfigHome) {
    // Returns a copy, because the pointer from getenv may become invalid at the next setenv. The
    // optional keeps a variable that was unset apart from one that was empty, which matters when
    // restoring.
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    // Both are read before the first change, so the original environment can be put back.
    const auto xdg = saved("XDG_CONFIG_HOME");
    const auto home = saved("HOME");
    ::setenv("HOME", "/home/someone", 1);

    struct Case {
        const char* xdg; // nullptr: unset
        const char* expected;
    } cases[] = {
        {"/custom/config", "/custom/config/kelvane/registry.reg"},
        {"", "/home/someone/.config/kelvane/registry.reg"},
        {nullptr, "/home/someone/.config/kelvane/registry.reg"},
        {"relative/config", "/home/someone/.config/kelvane/registry.reg"},
    };
    for (const auto& c : cases) {
        if (c.xdg)
            ::setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        // EXPECT and not ASSERT: a failed case must not leave the test before the variables are
        // restored.
        EXPECT_EQ(RegFileStore::defaultPath(), fs::path(c.expected)) << (c.xdg ? c.xdg : "unset");
    }

    // Later tests in the same process see this environment, so a variable that was unset is unset
    // again rather than left empty.
    if (xdg)
        ::setenv("XDG_CONFIG_HOME", xdg->c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    if (home)
        ::setenv("HOME", home->c_str(), 1);
    else
        ::unsetenv("HOME");
}
#endif // !_WIN32

} // namespace
