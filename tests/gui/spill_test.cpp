// Output past what memory keeps: the byte store's move to an unnamed
// temporary file, the windows that read it, and a pane over such bytes.
#include "ByteStore.h"
#include "GuiTestSupport.h"
#include "OutputPane.h"
#include "XorShift.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A fresh folder as TMPDIR for the test's life, and what it holds.
class TempFolder {
public:
    TempFolder() {
        std::string name =
            (std::filesystem::temp_directory_path() / "kelvane-spill-XXXXXX").string();
        m_path = ::mkdtemp(name.data());
        if (const char* old = std::getenv("TMPDIR"))
            m_old = old;
        ::setenv("TMPDIR", m_path.c_str(), 1);
    }
    ~TempFolder() {
        if (m_old.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", m_old.c_str(), 1);
        std::filesystem::remove_all(m_path);
    }
    int Entries() const {
        int n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(m_path))
            ++n;
        return n;
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    std::string m_old;
};

std::string RandomBytes(size_t n, uint32_t seed) {
    XorShift rng{seed};
    std::string s(n, '\0');
    for (char& c : s)
        c = char(rng() & 0xFF);
    return s;
}

std::unique_ptr<OutputPane> MakePane(int width, int height) {
    auto pane = std::make_unique<OutputPane>();
    pane->resize(width, height);
    pane->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    return pane;
}

QString RowText(const OutputPane& pane, int64_t row) {
    const auto rows = pane.LayOutRows(row, 1);
    return rows.isEmpty() ? QString() : rows.front().text;
}

QByteArray SavedBytes(const OutputPane* pane, QString* error,
                      kelvane::SavedBreaks breaks = kelvane::SavedBreaks::AsCollected) {
    QByteArray saved;
    if (!pane->WriteSaveBytes(
            [&saved](std::string_view piece) {
                saved.append(piece.data(), qsizetype(piece.size()));
            },
            breaks, error))
        return "<error>";
    return saved;
}

TEST(ByteStoreSpill, MovesToAnUnnamedFileAndReadsAcrossWindowEdges) {
    TempFolder folder;
    ByteStore store(1 << 20);
    const std::string bytes = RandomBytes(size_t(ByteWindow::kSpan) * 2 + 777777, 5);
    ByteWindow early;
    for (size_t at = 0; at < bytes.size(); at += 100003) {
        ASSERT_TRUE(store.Append(std::string_view(bytes).substr(at, 100003)));
        if (at == 0)
            early = store.Window(); // made while the bytes were in memory
    }
    ASSERT_TRUE(store.InFile());
    EXPECT_EQ(folder.Entries(), 0) << "the temporary file has a name";
    EXPECT_EQ(store.size(), int64_t(bytes.size()));
    EXPECT_TRUE(store.ToString() == bytes);
    // The window made in memory still reads what was there.
    EXPECT_EQ(early.Span(0, 100003), std::string_view(bytes).substr(0, 100003));
    // Stretches over the edges of the mapped windows, in both directions.
    ByteWindow w = store.Window();
    const int64_t span = ByteWindow::kSpan;
    for (const int64_t edge : {span, 2 * span, span - 1, 3 * span / 2, int64_t(bytes.size()) - 9})
        for (const int64_t reach : {int64_t(1), int64_t(9), span / 2, span + 5}) {
            const int64_t from = std::max<int64_t>(0, edge - reach / 2);
            const int64_t to = std::min<int64_t>(int64_t(bytes.size()), from + reach);
            ASSERT_EQ(w.Span(from, to),
                      std::string_view(bytes).substr(size_t(from), size_t(to - from)))
                << from << ".." << to;
        }
    store.Clear();
    ASSERT_TRUE(store.Append("again"));
    EXPECT_FALSE(store.InFile());
    EXPECT_EQ(store.ToString(), "again");
}

// A process killed while it holds spilled bytes leaves nothing behind.
TEST(ByteStoreSpill, NothingStaysAfterTheProcessIsKilled) {
    TempFolder folder;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ByteStore store(4096);
        const std::string piece(1 << 20, 'x');
        for (int i = 0; i < 8; ++i)
            if (!store.Append(piece))
                ::_exit(2);
        [[maybe_unused]] const ssize_t n = ::write(ready[1], "r", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(folder.Entries(), 0);
}

// A file that cannot grow (a full disk, here a limit on file sizes): the
// store says so and keeps what it holds.
TEST(ByteStoreSpill, AFileThatCannotGrowIsReported) {
    TempFolder folder;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{8 << 20, 8 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ByteStore store(1 << 20);
        const std::string piece(1 << 20, 'y');
        int taken = 0;
        while (taken < 64 && store.Append(piece))
            ++taken;
        // 8 MiB went into the file; the ninth piece did not, and nothing of it stays.
        const bool ok = taken == 8 && store.size() == 8 << 20 && !store.Error().empty() &&
                        store.ToString() == std::string(8 << 20, 'y');
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A pane whose bytes went to the file agrees with one that kept them in
// memory: counts, rows, lines, find across a window's edge, saving.
TEST(OutputPaneSpill, APaneInAFileShowsFindsAndSavesAllItsBytes) {
    TempFolder folder;
    const int64_t span = ByteWindow::kSpan;
    std::string text;
    int64_t needleAt = -1;
    for (int i = 0; int64_t(text.size()) < 2 * span + 3000000; ++i) {
        std::string line = "src/unit" + std::to_string(i % 977) + ".c:" + std::to_string(i) +
                           ": warning: a line of a compiler message " +
                           std::string(size_t(i % 90), 'w');
        // The needle across the first window's end.
        if (needleAt < 0 && int64_t(text.size() + line.size()) > span) {
            line += " KELVANE-SPILL-NEEDLE";
            needleAt = int64_t(text.size() + line.size()) - 20;
        }
        text += line + (i % 5 == 0 ? "\r\n" : "\n");
    }
    ::setenv("KELVANE_SPILL_BYTES", "1048576", 1);
    auto spilled = MakePane(400, 200);
    ::unsetenv("KELVANE_SPILL_BYTES");
    auto kept = MakePane(400, 200);
    for (size_t at = 0; at < text.size(); at += 65536) {
        spilled->AppendBytes(std::string_view(text).substr(at, 65536));
        kept->AppendBytes(std::string_view(text).substr(at, 65536));
    }
    ASSERT_TRUE(spilled->InFile());
    ASSERT_FALSE(kept->InFile());
    EXPECT_EQ(folder.Entries(), 0);
    EXPECT_EQ(spilled->WaitForCount(), kept->WaitForCount());
    EXPECT_EQ(spilled->LineCount(), kept->LineCount());
    for (const int64_t line : {int64_t(5), spilled->LineCount() / 2, spilled->LineCount() - 2})
        EXPECT_EQ(spilled->OutputLine(line), kept->OutputLine(line)) << line;
    // The end, as Ctrl+End shows it.
    spilled->verticalScrollBar()->setValue(spilled->verticalScrollBar()->maximum());
    kept->verticalScrollBar()->setValue(kept->verticalScrollBar()->maximum());
    const int64_t top = spilled->TopRow();
    ASSERT_EQ(top, kept->TopRow());
    EXPECT_EQ(RowText(*spilled, top), RowText(*kept, top));
    // Find from the start reaches the needle in the next window.
    spilled->SetSelection(0, 0);
    ASSERT_TRUE(spilled->FindNext(QStringLiteral("kelvane-spill-needle")));
    EXPECT_EQ(spilled->SelectionStart(), needleAt);
    EXPECT_FALSE(spilled->FindNext(QStringLiteral("kelvane-spill-needle")));
    // Saving writes every byte; CR LF becomes CR LF once, also at a piece's end.
    QString error;
    const QByteArray saved = SavedBytes(spilled.get(), &error);
    EXPECT_TRUE(saved.size() == qsizetype(text.size()) &&
                std::string_view(saved.constData(), size_t(saved.size())) == text);
    EXPECT_TRUE(SavedBytes(spilled.get(), &error, kelvane::SavedBreaks::CrLf) ==
                SavedBytes(kept.get(), &error, kelvane::SavedBreaks::CrLf));
    // Editing is refused, not attempted.
    QSignalSpy refused(spilled.get(), &OutputPane::editRefused);
    spilled->BeginEditing();
    EXPECT_EQ(refused.count(), 1);
    EXPECT_FALSE(spilled->IsEdited());
    // So is copying all of it (the clipboard would take it twice over in
    // memory); a few lines of it are copied.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QSignalSpy copyRefused(spilled.get(), &OutputPane::copyRefused);
    ::setenv("KELVANE_SPILL_BYTES", "1048576", 1);
    spilled->selectAll();
    spilled->copy();
    EXPECT_EQ(copyRefused.count(), 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    const size_t second = text.find('\n') + 1;
    const size_t fourth = text.find('\n', text.find('\n', second) + 1) + 1;
    spilled->SetSelection(int64_t(second), int64_t(fourth));
    spilled->copy();
    ::unsetenv("KELVANE_SPILL_BYTES");
    EXPECT_EQ(copyRefused.count(), 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              spilled->OutputLine(1) + u'\n' + spilled->OutputLine(2) + u'\n');
}

} // namespace
