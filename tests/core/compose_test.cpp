/*
 * Checks how a file name is put into a command line: the lowest-numbered placeholder from $1 to $4
 * is replaced wherever it occurs, or the name is appended when there is none. Two tables run the
 * composing function over Windows and POSIX paths, and smaller tests pin the helpers that find,
 * expand and quote. The composer tests chain calls, passing the text of one result into the next.
 * They must keep the same composer object for that, because it remembers where earlier names stand
 * in the text it returned.
 */
#include "Compose.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kelvane::CmdlineComposer;
using kelvane::ComposeInsertFile;
using kelvane::DroppedFileName;
using kelvane::ExpandPlaceholder;
using kelvane::FileNamePart;
using kelvane::FindPlaceholder;
using kelvane::PathStyle;
using kelvane::PlaceholderPos;
using kelvane::QuoteFileName;

namespace {

constexpr std::size_t npos = std::string::npos;

struct ComposeCase {
    std::string base;
    std::string file;
    std::string expected;
};

// Compares the composed text only; whether a placeholder is left is checked by the later tests. A
// mismatch does not stop the loop, so one run reports every failing row, with base and file
// because many rows share a template.
void checkTable(const std::vector<ComposeCase>& cases, PathStyle style) {
    for (const ComposeCase& c : cases) {
        EXPECT_EQ(ComposeInsertFile(c.base, c.file, {}, style).text, c.expected)
            << "base [" << c.base << "] file [" << c.file << "]";
    }
}

TEST(ComposeTest, WindowsStyleTable) {
    const std::string main = R"(C:\My Work\src\main.c)";
    checkTable(
        {
            {"lint $1", main, R"(lint "C:\My Work\src\main.c")"},
            {"lint $1(N) -o $1(PF).log", main, R"(lint main.c -o "C:\My Work\src\main".log)"},
            {"lint $1(n) -o $1(P)$1(F).log", main, R"(lint main.c -o "C:\My Work\src\"main.log)"},
            {"cc $1(DN)", main, R"(cc "C:\My Work\srcmain.c")"},
            {"x $1()", main, "x "},
            {"x $1(xNz)", main, "x main.c"},
            {"copy $1(N $2", main, "copy main.c"},
            {"cmd $2 $1", main, R"(cmd $2 "C:\My Work\src\main.c")"},
            {"x $1(D) $1(P) $1(E) $1(F) $1(N)", R"(C:\boot.ini)",
             R"(x C:\ C:\ .ini boot boot.ini)"},
            {"x $1(D) $1(P) $1(E) $1(F) $1(N)", R"(C:\Program Files\Tool)",
             R"(x "C:\Program Files" "C:\Program Files\"  Tool Tool)"},
            {"x $1(E) $1(F)", R"(C:\home\.profile)", "x .profile "},
            {"x $10", R"(C:\f.txt)", R"(x C:\f.txt0)"},
            {"notepad", R"(C:\a b.txt)", R"(notepad "C:\a b.txt")"},
            {"  type  ", R"(C:\a\b.txt)", R"(type   C:\a\b.txt)"},
            {"", main, R"("C:\My Work\src\main.c")"},
            // Only $1 to $4 are placeholders; a lone "$" is text.
            {"x $0 $5 $9 $ y", R"(C:\f.txt)", R"(x $0 $5 $9 $ y C:\f.txt)"},
            {"x $12", R"(C:\f.txt)", R"(x C:\f.txt2)"},
            {"x $3 $4", R"(C:\f.txt)", R"(x C:\f.txt $4)"},
            // Every occurrence of the lowest number, each with its own list.
            {"a $1(F) b $1(E) c $1", R"(C:\d\f.txt)", R"(a f b .txt c C:\d\f.txt)"},
            {"x $1(dpefn)", R"(C:\d\f.txt)", R"(x C:\dC:\d\.txtff.txt)"},
            {"x $1(NN)", R"(C:\d\f.txt)", R"(x f.txtf.txt)"},
            {"x $1(N E)", R"(C:\d\f.txt)", R"(x f.txt.txt)"},
            // Only the expansion that holds a space is quoted.
            {"x $1(F) $1(D)", R"(C:\My Work\a.txt)", R"(x a "C:\My Work")"},
            {"x $1(N)", R"(C:\d\my file)", R"(x "my file")"},
            {"x $1", "C:\\a\tb.txt", "x C:\\a\tb.txt"},
            {"\t x\x1f", "C:\\b\x01", "x\x1f C:\\b"},
            // The empty name from the folder picker.
            {"x $1(N) y $1", "", "x  y "},
            {"  x  ", "", "x"},
            // Other shapes of folder.
            {"x $1(D) $1(P) $1(N)", R"(\\srv\share\f.txt)", R"(x \\srv\share \\srv\share\ f.txt)"},
            {"x $1(D)|$1(P)|$1(N)", "C:f.txt", "x C:|C:|f.txt"},
            {"x $1(D)|$1(P)|$1(E)", "f.txt", "x ||.txt"},
            {"x $1(E)|$1(F)", R"(C:\a.b\file)", "x |file"},
        },
        PathStyle::Windows);
}

// Mirrors the Windows table where the rules agree. The difference is where a path splits: only "/"
// ends a folder, so C:\dir\f.txt is one long name with empty D and P, yet its extension is still
// .txt.
TEST(ComposeTest, PosixStyleTable) {
    const std::string main = "/My Work/src/main.c";
    checkTable(
        {
            {"lint $1", main, R"(lint "/My Work/src/main.c")"},
            {"lint $1(N) -o $1(PF).log", main, R"(lint main.c -o "/My Work/src/main".log)"},
            {"lint $1(n) -o $1(P)$1(F).log", main, R"(lint main.c -o "/My Work/src/"main.log)"},
            {"cc $1(DN)", main, R"(cc "/My Work/srcmain.c")"},
            {"x $1()", main, "x "},
            {"x $1(xNz)", main, "x main.c"},
            {"copy $1(N $2", main, "copy main.c"},
            {"cmd $2 $1", main, R"(cmd $2 "/My Work/src/main.c")"},
            {"x $1(D) $1(P) $1(E) $1(F) $1(N)", "/boot.ini", "x / / .ini boot boot.ini"},
            {"x $1(D) $1(P) $1(E) $1(F) $1(N)", "/Program Files/Tool",
             R"(x "/Program Files" "/Program Files/"  Tool Tool)"},
            {"x $1(E) $1(F)", "/home/.profile", "x .profile "},
            {"x $10", "/f.txt", "x /f.txt0"},
            {"notepad", "/a b.txt", R"(notepad "/a b.txt")"},
            {"  type  ", "/a/b.txt", "type   /a/b.txt"},
            {"", main, R"("/My Work/src/main.c")"},
            {"x $0 $5 $9 $ y", "/f.txt", "x $0 $5 $9 $ y /f.txt"},
            {"x $12", "/f.txt", "x /f.txt2"},
            {"a $1(F) b $1(E) c $1", "/d/f.txt", "a f b .txt c /d/f.txt"},
            {"x $1(dpefn)", "/d/f.txt", "x /d/d/.txtff.txt"},
            {"x $1(NN)", "/d/f.txt", "x f.txtf.txt"},
            {"x $1(F) $1(D)", "/My Work/a.txt", R"(x a "/My Work")"},
            {"x $1", "/a\tb.txt", "x /a\tb.txt"},
            {"x $1(N) y $1", "", "x  y "},
            {"  x  ", "", "x"},
            // "\" and ":" are ordinary characters here.
            {"x $1(D)|$1(P)|$1(N)|$1(E)", R"(C:\dir\f.txt)", R"(x ||C:\dir\f.txt|.txt)"},
            {"x $1(D)|$1(N)", "/srv/a:b", "x /srv|a:b"},
            {"x $1(D)|$1(P)", "//srv/share/f.txt", "x //srv/share|//srv/share/"},
            {"x $1(E)|$1(F)", "/a.b/file", "x |file"},
            {"x $1(D)|$1(P)|$1(N)", "f.txt", "x ||f.txt"},
        },
        PathStyle::Posix);
}

// The lowest number wins over the leftmost position, and among equal numbers the first occurrence
// is reported. With none found the result is 0 and the position is set to npos, so a value from an
// earlier call does not linger.
TEST(ComposeTest, FindsTheLowestPlaceholderWhereverItStands) {
    std::size_t pos = 0;
    EXPECT_EQ(FindPlaceholder("cmd $2 $1", pos), 1);
    EXPECT_EQ(pos, 7u);
    EXPECT_EQ(FindPlaceholder("x $4 $3 $4", pos), 3);
    EXPECT_EQ(pos, 5u);
    EXPECT_EQ(FindPlaceholder("x $12", pos), 1); // $1 followed by the character 2
    EXPECT_EQ(pos, 2u);
    EXPECT_EQ(FindPlaceholder("x $0 $5 $ $$", pos), 0);
    EXPECT_EQ(pos, npos);
    EXPECT_EQ(FindPlaceholder("", pos), 0);

    // Here the number is given and its digits are matched in full: 12 skips the $1 at 2 and finds
    // $12 at 5, although the search above reads $12 as $1 followed by text.
    EXPECT_EQ(PlaceholderPos("x $1 $12", 12), 5u);
    EXPECT_EQ(PlaceholderPos("x $1 $2", 2), 5u);
    EXPECT_EQ(PlaceholderPos("x $1", 2), npos);
}

TEST(ComposeTest, ExpandPlaceholderReplacesOneOccurrenceAndTellsWhereItsTextEnds) {
    std::string text = "a $1(N) b $1";
    // The returned position lets a caller go on behind the inserted text without reading it again.
    // The name takes 9 characters and its quotes 2, so starting at 2 it ends at 13. The later $1
    // is left alone.
    const std::size_t end = ExpandPlaceholder(text, 2, "/d/my file.c", PathStyle::Posix);
    EXPECT_EQ(text, R"(a "my file.c" b $1)");
    EXPECT_EQ(end, 13u);

    text = "x $2";
    // The number is not passed in: whatever placeholder stands at the position is replaced, here
    // $2.
    EXPECT_EQ(ExpandPlaceholder(text, 2, "/f", PathStyle::Posix), 4u);
    EXPECT_EQ(text, "x /f");
}

TEST(ComposeTest, QuoteFileNameLooksOnlyForSpaces) {
    EXPECT_EQ(QuoteFileName("a b"), "\"a b\"");
    EXPECT_EQ(QuoteFileName(" "), "\" \"");
    EXPECT_EQ(QuoteFileName("a\tb"), "a\tb");
    EXPECT_EQ(QuoteFileName(""), "");
    // Quotes already present are not noticed, so quoting a name twice gives it two pairs.
    EXPECT_EQ(QuoteFileName("\"a b\""), "\"\"a b\"\"");
}

// An unknown letter yields an empty part, which is why $1(xNz) in the tables gives just the name.
// Letters match in either case.
TEST(ComposeTest, FileNamePartIgnoresLettersThatNameNothing) {
    EXPECT_EQ(FileNamePart("/d/f.txt", 'x', PathStyle::Posix), "");
    EXPECT_EQ(FileNamePart("/d/f.txt", 'n', PathStyle::Posix), "f.txt");
}

TEST(ComposeTest, TwoFileTemplateWaitsForTheSecondFile) {
    CmdlineComposer composer(PathStyle::Windows);
    // With true the line is built from the template. Only the lowest number is filled per file, so
    // $2 remains and is reported as left.
    const auto first = composer.InsertFile(true, "diff $1 $2", "", R"(C:\old\a.txt)");
    EXPECT_EQ(first.text, R"(diff C:\old\a.txt $2)");
    EXPECT_TRUE(first.placeholderLeft);

    // Edit mode now: the second file composes on the command line's text.
    const auto second = composer.InsertFile(false, "diff $1 $2", first.text, R"(C:\new\a.txt)");
    // With false the current text is the base and the template is ignored. $2 is now the lowest
    // number left and takes the second file.
    EXPECT_EQ(second.text, R"(diff C:\old\a.txt C:\new\a.txt)");
    EXPECT_FALSE(second.placeholderLeft);
}

TEST(ComposeTest, CommandModeComposesOnTheTemplateNotOnTypedText) {
    CmdlineComposer composer(PathStyle::Posix);
    EXPECT_EQ(composer.InsertFile(true, "wc $1", "typed text", "/a").text, "wc /a");
    const auto alone = composer.InsertFile(true, "", "typed text", "/My Work/run");
    EXPECT_EQ(alone.text, R"("/My Work/run")");
    EXPECT_FALSE(alone.placeholderLeft);
    // The text has no placeholder, so the name goes to its end; the template's $1 plays no part.
    EXPECT_EQ(composer.InsertFile(false, "wc $1", "cat -n", "/a").text, "cat -n /a");
}

TEST(ComposeTest, APlaceholderInsideAFileNameIsNeverFilled) {
    // All within one composition: the folder named $1 stays, the template's second $1 is
    // filled with the name, which is "$1" itself.
    auto r = ComposeInsertFile("cp $1 $1(N).bak", "/x/$1", {}, PathStyle::Posix);
    // Starting the search over after the first replacement would find the $1 inside /x/$1 and
    // expand the name into itself.
    EXPECT_EQ(r.text, "cp /x/$1 $1.bak");
    EXPECT_FALSE(r.placeholderLeft);

    r = ComposeInsertFile("cat", "/x/$2", {}, PathStyle::Posix);
    EXPECT_EQ(r.text, "cat /x/$2");
    EXPECT_FALSE(r.placeholderLeft);

    // A "$" of the template and a digit of the name do not make a placeholder either.
    r = ComposeInsertFile("x $$1", "1.txt", {}, PathStyle::Posix);
    // The placeholder is the $1 at index 3. The "$" before it stays and meets the name's leading
    // 1, yet the result counts as having no placeholder left.
    EXPECT_EQ(r.text, "x $1.txt");
    EXPECT_FALSE(r.placeholderLeft);

    // Across files composed onto the same line.
    CmdlineComposer composer(PathStyle::Posix);
    const auto first = composer.InsertFile(true, "diff $1 $2", "", "/tmp/$1/a");
    EXPECT_EQ(first.text, "diff /tmp/$1/a $2");
    EXPECT_TRUE(first.placeholderLeft);
    // $1 is the lower number in this text, but it belongs to the first file's folder, so the
    // composer passes over it and fills $2.
    const auto second = composer.InsertFile(false, "", first.text, "/b");
    EXPECT_EQ(second.text, "diff /tmp/$1/a /b");
    EXPECT_FALSE(second.placeholderLeft);
    const auto third = composer.InsertFile(false, "", second.text, "/c");
    EXPECT_EQ(third.text, "diff /tmp/$1/a /b /c");

    // A "(" that came from a file does not open a modifier list.
    const auto paren = composer.InsertFile(true, "$2$1", "", "(N)x");
    EXPECT_EQ(paren.text, "$2(N)x");
    // Read as a list, $2(N) would give "f" and the line "fx"; the remembered name keeps "(N)" as
    // plain text.
    EXPECT_EQ(composer.InsertFile(false, "", paren.text, "/f").text, "/f(N)x");
}

TEST(ComposeTest, AnEditedLineIsComposedAfresh) {
    CmdlineComposer composer(PathStyle::Posix);
    const auto first = composer.InsertFile(true, "x $2 $1", "", "/tmp/$1");
    // The $1 in this text came from the folder name. One added blank is enough for the composer to
    // treat the line as new, and $1 is then filled as the lowest number while $2 stays.
    EXPECT_EQ(first.text, "x $2 /tmp/$1");
    // The user changed the line: nothing is known of where its file names stand.
    EXPECT_EQ(composer.InsertFile(false, "", first.text + " ", "/f").text, "x $2 /tmp//f ");
}

TEST(ComposeTest, DroppedNamesAreCutOnlyInTheWindowsBuild) {
    // 300 characters with the slash, well over the 254 that the Windows build keeps.
    const std::string longName = "/" + std::string(299, 'a');
#ifdef _WIN32
    EXPECT_EQ(DroppedFileName(longName), longName.substr(0, 254));
#else
    EXPECT_EQ(DroppedFileName(longName), longName);
#endif
    EXPECT_EQ(DroppedFileName("/short"), "/short");
}

} // namespace
