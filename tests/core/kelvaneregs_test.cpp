// The settings object on the settings file: the shared behaviours (KelvaneRegsSuite.h) run on
// a file of the test's own, then what only the file store does (its layout, other writers,
// lines it cannot read, a file it may not read or write).
#include "KelvaneRegs.h"
#include "KelvaneRegsSuite.h"
#include "RegEdit4.h"
#include "RegFileStore.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using kelvane::CoreError;
using Strings = std::vector<std::string>;

namespace {

// A settings file in a folder of its own, read and written as REGEDIT4 text.
class FileBackend {
public:
    // The random number in the folder name keeps runs apart. m_dir is declared before m_file, and
    // must stay so, because m_file's initialiser reads it.
    FileBackend()
        : m_dir(fs::temp_directory_path() /
                ("kelvane-regsuite-" + std::to_string(std::random_device()()))),
          m_file(m_dir / "kelvane" / "registry.reg") {
        // put() writes through an ofstream, which creates a file but no folders, so the folder has
        // to exist from the start.
        fs::create_directories(m_file.parent_path());
    }
    // The error_code form of remove_all reports failure without throwing its filesystem error,
    // which must not leave a destructor. A folder that cannot be removed is simply left behind.
    ~FileBackend() {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    // A copy would name the same folder, and the first of the two to be destroyed would delete it
    // under the other.
    FileBackend(const FileBackend&) = delete;
    FileBackend& operator=(const FileBackend&) = delete;

    // Merges into what the file already holds: the present text is parsed, each value is put into
    // its section, and the whole document is written back. With no file yet, text() gives an empty
    // string and the document starts from that.
    void put(const std::vector<regsuite::Stored>& values) {
        regedit4::Document doc = regedit4::parse(text());
        for (const auto& v : values)
            regedit4::putValue(regedit4::ensureSection(doc, section(v.key)),
                               regedit4::Value{v.name, v.type, v.bytes});
        // The document is complete in memory before this open truncates the file. The temporary
        // stream closes at the end of the statement, so the next reader finds all of it.
        std::ofstream(m_file, std::ios::binary) << regedit4::format(doc);
    }
    // The result carries the key as asked for, but the name as the file spells it. A missing
    // section and a missing value both give nullopt.
    std::optional<regsuite::Stored> get(const std::string& key, const std::string& name) const {
        regedit4::Document doc = regedit4::parse(text());
        const regedit4::Section* s = regedit4::findSection(doc, section(key));
        const regedit4::Value* v = s ? regedit4::findValue(*s, name) : nullptr;
        if (!v)
            return std::nullopt;
        return regsuite::Stored{key, v->name, v->type, v->data};
    }
    // Entries that carry no value are passed over. The names come back sorted, so a comparison
    // does not depend on their order in the file; a missing section gives an empty list.
    Strings names(const std::string& key) const {
        regedit4::Document doc = regedit4::parse(text());
        Strings names;
        if (const regedit4::Section* s = regedit4::findSection(doc, section(key)))
            for (const auto& e : s->entries)
                if (e.value)
                    names.push_back(e.value->name);
        std::sort(names.begin(), names.end());
        return names;
    }
    std::unique_ptr<RegistryStore> open() { return std::make_unique<RegFileStore>(m_file); }
    // Only the file goes. The folder stays, so that put() can write again after a clear().
    void clear() {
        std::error_code ec;
        fs::remove(m_file, ec);
    }
    // The file keeps texts as bytes: UTF-8 here as anywhere.
    static std::string japanese() { return "grep 日本語 *.txt"; }
    static std::string dumpTitle() { return "ダンプ"; }

private:
    // Callers name keys below the root, while the section headings in the file include it:
    // "Software\X" is looked up as "HKEY_CURRENT_USER\Software\X".
    static std::string section(const std::string& key) { return "HKEY_CURRENT_USER\\" + key; }
    // Binary mode keeps line ends and text bytes as they are stored. A file that cannot be opened
    // reads as an empty string, not as an error.
    std::string text() const {
        std::ifstream in(m_file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    fs::path m_dir;
    fs::path m_file;
};

} // namespace

namespace regsuite {
// Runs every test registered in KelvaneRegSuite with FileBackend as its type parameter. The macro
// refers to names generated where the suite was registered, so it has to stand in that same
// namespace.
INSTANTIATE_TYPED_TEST_SUITE_P(File, KelvaneRegSuite, FileBackend);
} // namespace regsuite

namespace {

// Left open on purpose: the constants below add the last part of the key and the closing bracket.
// They are initialised from top to bottom, so this one has to come first.
const std::string kKey = "[HKEY_CURRENT_USER\\Software\\Halvern\\Kelvane\\1.0\\";
const std::string kRecent = kKey + "RecentList]\n";
const std::string kTools = kKey + "Tools]\n";
const std::string kOptions = kKey + "Options]\n";

// A complete options key with values unlike the defaults.
const std::string kFullOptions = kOptions + "\"Tool\"=\"make\"\n"
                                            "\"Editor\"=\"vi +$L $F\"\n"
                                            "\"FontName\"=\"Mono\"\n"
                                            "\"FontSize\"=dword:00000009\n"
                                            "\"CharSet\"=dword:00000001\n"
                                            "\"State\"=dword:00000002\n"
                                            "\"Width\"=dword:00000280\n"
                                            "\"Height\"=dword:000001e0\n"
                                            "\"Pane\"=dword:00000064\n"
                                            "\"SaveTarget\"=dword:00000001\n"
                                            "\"PrintTarget\"=dword:00000002\n";

// Gives each test its own folder with no settings file in it. Tests that need one call
// writeFile(); the others see what a first start sees.
class KelvaneRegTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir =
            fs::temp_directory_path() / ("kelvane-regs-" + std::to_string(std::random_device()()));
        // create_directory returns false for a folder that already exists, so a name met twice
        // stops the test instead of mixing two sets of files. The "kelvane" folder below it is not
        // made here, which leaves that to the first save.
        ASSERT_TRUE(fs::create_directory(m_dir));
        m_file = m_dir / "kelvane" / "registry.reg";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Replaces the whole file and adds the REGEDIT4 header itself, so the argument starts with a
    // section heading. A second call in a test drops everything the first one wrote.
    void writeFile(const std::string& sections) {
        fs::create_directories(m_file.parent_path());
        std::ofstream(m_file, std::ios::binary) << "REGEDIT4\n\n" << sections;
    }
    std::string fileText() const {
        std::ifstream in(m_file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // The settings are loaded during construction, so tests read the fields straight away.
    // Destroying the object writes changes too, which is why several tests put it in a block and
    // look at the file only after the block.
    std::unique_ptr<TKelvaneReg> start(RecentCompare compare = kDefaultRecentCompare) {
        return std::make_unique<TKelvaneReg>(std::make_unique<RegFileStore>(m_file), compare);
    }
    // What the file holds now, as a later start reads it.
    std::string stored(const std::string& key, const std::string& name) {
        // A new store for each call reads the file itself, not what the object under test holds in
        // memory.
        RegFileStore store(m_file);
        // With false the key is not created, so asking about a missing key does not add it to the
        // file being checked.
        if (!store.openKey("Software\\Halvern\\Kelvane\\1.0\\" + key, false))
            return "<no key>";
        // A text is tried first; a value of another type throws and is then read as a number.
        // Numbers come back in decimal, so dword:00000320 gives "800" and one string comparison
        // serves both types.
        try {
            return store.readString(name);
        } catch (const CoreError&) {
            return std::to_string(store.readInteger(name));
        }
    }

    fs::path m_dir;
    fs::path m_file;
};

// The file a first start makes: the keys in the order they are written, each value formatted.
TEST_F(KelvaneRegTest, FirstStartWritesTheFileInItsOrder) {
    // The temporary object is gone by the end of this statement, so the comparison below sees the
    // file after both the explicit save and the destructor.
    ASSERT_TRUE(start()->Save());
    std::string expected = "REGEDIT4\n\n" + kRecent + "\"FileCount\"=dword:0000000a\n";
    // Every slot up to the capacity is written, used or not: FileCount is 0x0a, so File-0 to
    // File-9 appear with empty texts.
    for (int n = 0; n < 10; ++n)
        expected += "\"File-" + std::to_string(n) + "\"=\"\"\n";
    expected += "\n" + kTools + "\"Count\"=dword:00000014\n";
    // Commands and titles are written in pairs, Tool-0, Title-0, Tool-1 and so on, for the 0x14 =
    // 20 slots given by Count.
    for (int n = 0; n < 20; ++n)
        expected +=
            "\"Tool-" + std::to_string(n) + "\"=\"\"\n\"Title-" + std::to_string(n) + "\"=\"\"\n";
    // State is a signed -1, stored as ffffffff. There is no "Tool" line here, although
    // kFullOptions has one, so a start with defaults leaves that value out.
    expected += "\n" + kOptions +
                "\"Editor\"=\"\"\n"
                "\"FontName\"=\"" +
                std::string(TKelvaneReg::DefaultFontName) +
                "\"\n"
                "\"FontSize\"=dword:0000000b\n"
                "\"CharSet\"=dword:00000080\n"
                "\"State\"=dword:ffffffff\n"
                "\"Width\"=dword:00000000\n"
                "\"Height\"=dword:00000000\n"
                "\"Pane\"=dword:00000000\n"
                "\"SaveTarget\"=dword:00000000\n"
                "\"PrintTarget\"=dword:00000000\n"
                "\n";
    // The whole text is compared, so a new option, another order or another number format shows up
    // here. It also proves that the window switches are not written at their defaults.
    EXPECT_EQ(fileText(), expected);
}

TEST_F(KelvaneRegTest, SaveKeepsWhatOthersWroteSinceTheLoad) {
    // A capacity of 2 with one slot filled leaves room for "b" and puts File-7, written further
    // down, outside the range this object manages.
    writeFile(kRecent + "\"FileCount\"=dword:00000002\n\"File-0\"=\"a\"\n" + kFullOptions);
    auto reg = start();
    reg->AddRecent("b");
    // The other writer stores Width 1 after this, so the test can tell whose value wins.
    reg->Width = 800;

    // Another program writes while this one runs.
    std::ofstream(m_file, std::ios::app)
        << "\n[HKEY_CURRENT_USER\\Software\\Someone\\Else]\n\"Kept\"=\"yes\"\n";
    {
        // This store works on the same file with its own view of it. It closes one key before
        // opening the next and flushes before the block ends, so its values are on disk when reg
        // saves.
        RegFileStore other(m_file);
        ASSERT_TRUE(other.openKey("Software\\Halvern\\Kelvane\\1.0\\Options", false));
        other.writeString("Extra", "theirs");
        other.writeInteger("Width", 1);
        other.closeKey();
        ASSERT_TRUE(other.openKey("Software\\Halvern\\Kelvane\\1.0\\RecentList", false));
        other.writeString("File-7", "beyond");
        other.flush();
    }

    ASSERT_TRUE(reg->Save());
    // For a value both sides wrote, the saving program wins: 800 replaces 1. Values it does not
    // know, such as Extra, or slots past its capacity, such as File-7, come through untouched.
    EXPECT_EQ(stored("Options", "Width"), "800");
    EXPECT_EQ(stored("Options", "Extra"), "theirs");
    EXPECT_EQ(stored("Options", "Tool"), "make");
    EXPECT_EQ(stored("RecentList", "File-0"), "b");
    EXPECT_EQ(stored("RecentList", "File-1"), "a");
    EXPECT_EQ(stored("RecentList", "File-7"), "beyond");
    RegFileStore check(m_file);
    ASSERT_TRUE(check.openKey("Software\\Someone\\Else", false));
    EXPECT_EQ(check.readString("Kept"), "yes");
}

TEST_F(KelvaneRegTest, AFileWithBadLinesIsBackedUpOnce) {
    // Width stands here twice, first as 0x280 = 640 and then in a form that cannot be read. The
    // second line must not spoil the first.
    const std::string original =
        "REGEDIT4\n\n" + kFullOptions + "\"Width\"=dword:oops\n" + "a line somebody typed\n";
    // writeFile() is not used because the header is already part of the text, which is compared
    // with the backup as a whole.
    fs::create_directories(m_file.parent_path());
    std::ofstream(m_file, std::ios::binary) << original;
    fs::path backup = m_file;
    // The += operator of a path appends without a separator, giving registry.reg.bak beside the
    // file; /= would make it a name inside a folder.
    backup += ".bak";
    {
        auto reg = start();
        EXPECT_EQ(reg->Width, 640) << "what can be read is read";
        EXPECT_EQ(reg->PrintTarget, 2);
    }
    std::ifstream in(backup, std::ios::binary);
    std::ostringstream saved;
    saved << in.rdbuf();
    // The backup holds the file as it was before the program rewrote it, byte for byte, with the
    // unreadable lines still in it.
    EXPECT_EQ(saved.str(), original);
    EXPECT_EQ(stored("Options", "Width"), "640");

    // A marker in the backup's place shows whether it is written again. The next start() loads and
    // is destroyed in one statement, with only the rewritten, readable file to work on.
    std::ofstream(backup, std::ios::binary) << "sentinel";
    start();
    std::ifstream again(backup, std::ios::binary);
    std::string text;
    std::getline(again, text);
    EXPECT_EQ(text, "sentinel") << "a clean file is not backed up again";
}

TEST_F(KelvaneRegTest, ForeignKeysStay) {
    writeFile("[HKEY_CURRENT_USER\\Software\\Foreign]\n\"Kept\"=dword:00000007\n");
    {
        // Nothing here calls Save(); the end of the block destroys the object, and that alone must
        // write the two changes.
        auto reg = start();
        reg->AddRecent("grep 日本語 *.txt");
        reg->FontSize = 14;
    }
    EXPECT_EQ(stored("RecentList", "File-0"), "grep 日本語 *.txt");
    EXPECT_EQ(stored("Options", "FontSize"), "14");
    RegFileStore check(m_file);
    ASSERT_TRUE(check.openKey("Software\\Foreign", false));
    EXPECT_EQ(check.readInteger("Kept"), 7);
}

TEST_F(KelvaneRegTest, LoadAndSaveErrorsAreSwallowed) {
    // Reading finds no file, but the lock file cannot be opened for the save.
    RegFileStore store(m_file);
    // A folder in the lock file's place makes opening the lock fail. It also creates the settings
    // folder, so that is not what stops the save.
    fs::create_directories(store.lockPath());
    // The optional lets the test build and destroy the object inside the assertions. The store is
    // declared before it and so outlives it.
    std::optional<TKelvaneReg> reg;
    ASSERT_NO_THROW(reg.emplace(store));
    EXPECT_EQ(reg->RecentMax, 10);
    reg->AddRecent("ls");
    EXPECT_FALSE(reg->Save());
    // The destructor tries to save again and meets the same failure. An exception leaving it would
    // end the whole test program through std::terminate.
    EXPECT_NO_THROW(reg.reset());

    // An unreadable file loads as defaults and is not replaced.
    fs::remove_all(m_file.parent_path());
    // A folder under the settings file's own name exists but has no text to read, which is a
    // different case from a file that is missing.
    fs::create_directories(m_file);
    auto unreadable = start();
    EXPECT_EQ(unreadable->FontSize, 11);
    EXPECT_FALSE(unreadable->Save());
    EXPECT_TRUE(fs::is_directory(m_file));
}

// One wrong-typed value must not go unnoticed, nor cost anything else: the user is told once,
// naming the file and the value; the rest of the file is read, and the save writes every section
// with what the program holds in the broken value's place.
TEST_F(KelvaneRegTest, AWrongTypedValueIsReportedOnceAndReplacedAtTheSave) {
    // File-1 is a number where a text belongs. Count promises two commands but only slot 0 is
    // present, so missing values are tried alongside the wrong-typed one.
    writeFile(kRecent +
              "\"FileCount\"=dword:00000003\n\"File-0\"=\"ls\"\n"
              "\"File-1\"=dword:1\n\"File-2\"=\"make\"\n" +
              kTools + "\"Count\"=dword:00000002\n\"Tool-0\"=\"a\"\n\"Title-0\"=\"A\"\n" +
              kFullOptions);
    {
        auto reg = start();
        // The broken slot is left out without a gap, so "make" moves up from slot 2 to the second
        // place.
        EXPECT_EQ(reg->RecentList, (Strings{"ls", "make"}));
        EXPECT_EQ(reg->ToolCmds, (Strings{"a"})) << "the commands after the history are read";
        EXPECT_EQ(reg->Width, 640);
        // Taking the errors also empties them, so the text is kept in a variable for the two
        // checks.
        const std::string errors = reg->TakeErrors();
        EXPECT_NE(errors.find("\"File-1\""), std::string::npos) << errors;
        EXPECT_NE(errors.find(m_file.string()), std::string::npos) << errors;
        EXPECT_EQ(reg->TakeErrors(), "") << "told once";
        // The history becomes new, ls, make, which fills the capacity of 3 exactly. Slot 1 thus
        // receives "ls" as a text and overwrites the number.
        reg->AddRecent("new");
        // Commands and titles are two lists matched by index, so an entry has to be added to both.
        reg->ToolCmds.push_back("b");
        reg->ToolTitles.emplace_back("B");
        EXPECT_TRUE(reg->Save());
        EXPECT_EQ(reg->TakeErrors(), "");
    }
    const std::string text = fileText();
    EXPECT_NE(text.find(kRecent + "\"FileCount\"=dword:00000003\n\"File-0\"=\"new\"\n"
                                  "\"File-1\"=\"ls\"\n\"File-2\"=\"make\"\n"),
              std::string::npos)
        << text;
    // Saved numbers are padded to eight digits, as in dword:00000001, so this short spelling can
    // only be the broken value left over.
    EXPECT_EQ(text.find("dword:1\n"), std::string::npos) << text;
    EXPECT_EQ(stored("Tools", "Tool-1"), "b");
    EXPECT_EQ(stored("Tools", "Title-1"), "B");
    EXPECT_EQ(stored("Options", "Tool"), "make");

    // A value merely missing is filled by its default without a word.
    writeFile(kOptions + "\"Editor\"=\"e\"\n" + kRecent + "\"File-0\"=\"ls\"\n");
    EXPECT_EQ(start()->TakeErrors(), "");
}

namespace {

// A store whose reading of one value fails as the system's registry can fail (access denied),
// not for the value's type.
class FailingStore final : public RegistryStore {
public:
    // Wraps a real file store and passes everything on, except that reading the one named value
    // fails. Writes are not checked, so a section left unchanged was spared by the settings object
    // and not by this store.
    FailingStore(const fs::path& file, std::string failing) : m_file(file), m_failing(failing) {}
    bool openKey(const std::string& path, bool canCreate) override {
        return m_file.openKey(path, canCreate);
    }
    void closeKey() override { m_file.closeKey(); }
    std::string readString(const std::string& name) override {
        check(name);
        return m_file.readString(name);
    }
    std::int32_t readInteger(const std::string& name) override {
        check(name);
        return m_file.readInteger(name);
    }
    void writeString(const std::string& name, const std::string& value) override {
        m_file.writeString(name, value);
    }
    void writeInteger(const std::string& name, std::int32_t value) override {
        m_file.writeInteger(name, value);
    }
    void flush() override { m_file.flush(); }

private:
    // Both read methods call this before the file store, so the failure comes first whatever type
    // the value has. The kind is Io, which is what sets it apart from a value of the wrong type.
    void check(const std::string& name) {
        if (name == m_failing)
            throw CoreError(CoreError::Kind::Io, "cannot read " + name + ": access denied");
    }
    RegFileStore m_file;
    std::string m_failing;
};

} // namespace

// A section that cannot be read as a whole is left as it is stored; the others are read and
// written back.
TEST_F(KelvaneRegTest, ASectionThatCannotBeReadIsLeftAsStored) {
    // Only some of the three slots are filled. A save of this section would write the empty ones
    // as well, so finding this exact text afterwards proves that it was not written at all.
    const std::string tools =
        kTools + "\"Count\"=dword:00000003\n\"Tool-0\"=\"a\"\n\"Tool-1\"=\"b\"\n";
    writeFile(kRecent + "\"FileCount\"=dword:00000002\n\"File-0\"=\"ls\"\n" + tools + kFullOptions);
    {
        TKelvaneReg reg(std::make_unique<FailingStore>(m_file, "Tool-1"));
        EXPECT_NE(reg.TakeErrors().find("access denied"), std::string::npos);
        EXPECT_EQ(reg.RecentList, (Strings{"ls"}));
        EXPECT_EQ(reg.FontSize, 9);
        reg.AddRecent("new");
        // This change is given up on purpose: the section failed to load, so what memory holds for
        // it must not replace what is stored.
        reg.ToolCmds = {"q"};
        reg.ToolTitles = {""};
        reg.FontSize = 30;
    }
    EXPECT_EQ(stored("RecentList", "File-0"), "new");
    EXPECT_EQ(stored("Options", "FontSize"), "30");
    EXPECT_NE(fileText().find(tools), std::string::npos) << fileText();
}

#ifndef _WIN32
// A settings file that cannot be read or written is reported once, naming the file, whether the
// trouble shows at the start, at the save, or at both.
TEST_F(KelvaneRegTest, SettingsErrorsAreReportedOnce) {
    writeFile(kFullOptions);
    ::chmod(m_file.c_str(), 0444);
    {
        auto reg = start();
        EXPECT_EQ(reg->FontSize, 9);
        // Mode 0444 still allows reading, so the start has nothing to report and the message can
        // only come from the save.
        EXPECT_EQ(reg->TakeErrors(), "");
        reg->FontSize = 20;
        EXPECT_FALSE(reg->Save());
        const std::string errors = reg->TakeErrors();
        EXPECT_NE(errors.find(m_file.string()), std::string::npos) << errors;
        EXPECT_NE(errors.find("read-only"), std::string::npos) << errors;
        EXPECT_EQ(errors.find('\n'), std::string::npos) << "one message: " << errors;
    }
    // Checked after the block, so the destructor's own attempt to save is covered too.
    EXPECT_EQ(stored("Options", "FontSize"), "9") << "the read-only file is left alone";

    fs::remove(m_file);
    // A FIFO exists but is not a regular file, and mode 0600 rules out permissions as the cause. A
    // plain blocking open for reading would wait for a writer, so a store that did that would hang
    // here.
    ASSERT_EQ(::mkfifo(m_file.c_str(), 0600), 0);
    auto reg = start();
    const std::string errors = reg->TakeErrors();
    EXPECT_NE(errors.find(m_file.string()), std::string::npos) << errors;
    // The save still returns false; only the message is held back, since the start has already
    // given it.
    EXPECT_FALSE(reg->Save());
    EXPECT_EQ(reg->TakeErrors(), "") << "the same trouble at the save is not told again";
    EXPECT_EQ(fs::status(m_file).type(), fs::file_type::fifo);
}
#endif // !_WIN32

TEST_F(KelvaneRegTest, AddRecentKeepsTheHistoryRule) {
    // Lists run from newest to oldest. A repeat is taken out before it goes to the head, so with
    // capacity 3, adding "a" to c, b, a gives a, c, b and loses nothing, while "d" pushes out "a".
    struct Case {
        const char* name;
        RecentCompare compare;
        std::int32_t max;
        Strings start;
        Strings added;
        Strings expected;
    } cases[] = {
        {"new text goes first", RecentCompare::Exact, 10, {"b", "a"}, {"c"}, {"c", "b", "a"}},
        {"a repeat moves to the head",
         RecentCompare::Exact,
         10,
         {"a", "b", "c"},
         {"c"},
         {"c", "a", "b"}},
        {"exact: another case is another entry",
         RecentCompare::Exact,
         10,
         {},
         {"dir", "ls", "DIR"},
         {"DIR", "ls", "dir"}},
        {"ignoring case: the stored spelling stays",
         RecentCompare::IgnoreCase,
         10,
         {},
         {"dir", "ls", "DIR"},
         {"dir", "ls"}},
        {"ignoring case: the first equal entry moves",
         RecentCompare::IgnoreCase,
         10,
         {"b", "A", "a"},
         {"a"},
         {"A", "b", "a"}},
        {"a full history drops the oldest",
         RecentCompare::Exact,
         3,
         {"c", "b", "a"},
         {"d"},
         {"d", "c", "b"}},
        {"a repeat in a full history drops nothing",
         RecentCompare::Exact,
         3,
         {"c", "b", "a"},
         {"a"},
         {"a", "c", "b"}},
        {"capacity 0 keeps nothing", RecentCompare::Exact, 0, {}, {"x", "y"}, {}},
        {"empty text is not recorded", RecentCompare::Exact, 10, {"a"}, {""}, {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reg = start(c.compare);
        // The list is set directly, without AddRecent, so a case can start from a state the rule
        // itself would not produce, such as "A" and "a" together while case is ignored.
        reg->RecentMax = c.max;
        reg->RecentList = c.start;
        for (const auto& text : c.added)
            reg->AddRecent(text);
        EXPECT_EQ(reg->RecentList, c.expected);
        reg->discard();
    }

    // Ten entries plus an eleventh different one: the oldest goes.
    auto reg = start();
    // Adds cmd0 to cmd10 against the default capacity of 10. The last one leads and cmd0 falls
    // off, which leaves cmd1 at the end.
    for (int i = 0; i < 11; ++i)
        reg->AddRecent("cmd" + std::to_string(i));
    ASSERT_EQ(reg->RecentList.size(), 10u);
    EXPECT_EQ(reg->RecentList.front(), "cmd10");
    EXPECT_EQ(reg->RecentList.back(), "cmd1");
    reg->discard();
}

// The default font is "ＭＳ ゴシック" in the locale's encoding.
TEST_F(KelvaneRegTest, DefaultsFollowThePlatform) {
#ifdef _WIN32
    EXPECT_STREQ(TKelvaneReg::DefaultFontName,
                 "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e");
    const Strings history{"make"};
#else
    EXPECT_STREQ(TKelvaneReg::DefaultFontName, "ＭＳ ゴシック");
    const Strings history{"MAKE", "make"};
#endif
    // The history compares as file names do: exactly here, without case on Windows.
    auto reg = start();
    reg->AddRecent("make");
    reg->AddRecent("MAKE");
    EXPECT_EQ(reg->RecentList, history);
    reg->discard();
}

#ifndef _WIN32
TEST_F(KelvaneRegTest, IgnoringCaseFollowsTheLocale) {
    // A null argument only asks for the current locale. The name is copied because the next
    // setlocale call may overwrite the returned text.
    std::string previous = std::setlocale(LC_CTYPE, nullptr);
    // A failed call leaves the locale as it was, so the skip has nothing to restore.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        GTEST_SKIP() << "no C.UTF-8 locale";
    auto reg = start(RecentCompare::IgnoreCase);
    reg->AddRecent("type ÄRGER.TXT");
    reg->AddRecent("ls");
    reg->AddRecent("type ärger.txt");
    // From a byte that is not valid UTF-8 on, the rest must match exactly.
    reg->AddRecent("a\xff"
                   "B");
    reg->AddRecent("a\xff"
                   "b");
    // The literals are split because B and b are hex digits and would otherwise be read as part of
    // the \xff escape. The two entries differ only after the invalid byte and both stay, while the
    // two spellings of "ärger" count as one and keep the first.
    EXPECT_EQ(reg->RecentList, (Strings{"a\xff"
                                        "b",
                                        "a\xff"
                                        "B",
                                        "type ÄRGER.TXT", "ls"}));
    reg->discard();
    // The locale belongs to the whole process, so later tests would run under this one if it were
    // not put back.
    std::setlocale(LC_CTYPE, previous.c_str());
}
#endif // !_WIN32

} // namespace

// The window's own switches: not written while they keep their defaults (a file of a
// version without them stays as it was), written once changed, read back, and written again
// when set back to the default, so that the old value does not outlive the change.
TEST_F(KelvaneRegTest, WindowSwitchesAreWrittenOnceTheyDifferAndThenKept) {
    writeFile(kFullOptions);
    {
        auto reg = start();
        // The defaults are not all zero: RunNotice starts at 1. The test therefore moves the
        // switches in both directions.
        EXPECT_EQ(reg->ProblemsShown, 0);
        EXPECT_EQ(reg->RunNotice, 1);
        EXPECT_TRUE(reg->Load()) << "a file without them is complete";
        ASSERT_TRUE(reg->Save());
    }
    // The raw text is searched because the names themselves must be absent, not merely hold their
    // defaults.
    EXPECT_EQ(fileText().find("\"Problems\""), std::string::npos);
    EXPECT_EQ(fileText().find("\"RunNotice\""), std::string::npos);
    EXPECT_EQ(fileText().find("\"SendInput\""), std::string::npos);
    {
        auto reg = start();
        reg->ProblemsShown = 1;
        reg->RunNotice = 0;
        reg->SendInput = 1;
        ASSERT_TRUE(reg->Save());
    }
    EXPECT_EQ(stored("Options", "Problems"), "1");
    EXPECT_EQ(stored("Options", "RunNotice"), "0");
    EXPECT_EQ(stored("Options", "SendInput"), "1");
    {
        auto reg = start();
        EXPECT_EQ(reg->ProblemsShown, 1);
        EXPECT_EQ(reg->RunNotice, 0);
        EXPECT_EQ(reg->SendInput, 1);
        // The values are back at their defaults, but the file now names them. Comparing with the
        // default alone would skip the write, and the next start would read ProblemsShown as 1
        // again.
        reg->ProblemsShown = 0;
        reg->RunNotice = 1;
        reg->SendInput = 0;
        ASSERT_TRUE(reg->Save());
    }
    EXPECT_EQ(stored("Options", "Problems"), "0");
    EXPECT_EQ(stored("Options", "RunNotice"), "1");
    EXPECT_EQ(stored("Options", "SendInput"), "0");
}
