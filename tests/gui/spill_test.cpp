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
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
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
// writer fails after the bytes were taken; the next Append says so, and every
// byte taken stays readable, those the file refused from memory, also in
// stretches across where the file ends.
TEST(ByteStoreSpill, AFileThatCannotGrowIsReportedAndLosesNothing) {
    TempFolder folder;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{8 << 20, 8 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ByteStore store(1 << 20);
        const std::string bytes = RandomBytes(64 << 20, 7);
        const size_t piece = 1 << 20;
        size_t taken = 0;
        while (taken < bytes.size() && store.Append(std::string_view(bytes).substr(taken, piece))) {
            taken += piece;
            store.Flush();
        }
        int failures = 0;
        // The file took 8 MiB; the ninth piece was taken and could not be written.
        failures += taken != 9 * piece;
        failures += store.Error().find(folder.Path()) == std::string::npos;
        failures += store.size() != int64_t(taken);
        failures += store.ToString() != bytes.substr(0, taken);
        ByteWindow w = store.Window();
        for (int64_t at = int64_t(piece); at < int64_t(taken); at += int64_t(piece) / 3)
            for (const int64_t reach :
                 {int64_t(1), int64_t(4097), int64_t(piece) + 3, int64_t(9 * piece / 2)}) {
                const int64_t from = std::max<int64_t>(0, at - reach / 2);
                const int64_t to = std::min<int64_t>(int64_t(taken), from + reach);
                failures += w.Span(from, to) !=
                            std::string_view(bytes).substr(size_t(from), size_t(to - from));
            }
        // No more is taken, and nothing holds the appender back.
        failures += store.Append("more");
        failures += store.Backlogged();
        ::_exit(failures == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The file is written on a thread of its own: a reader on another thread,
// handed a window and a size as the pane hands them to its workers, reads
// every byte as it was taken, whether it still waits in memory, is being
// written or is in the file, and stretches across them.
TEST(ByteStoreSpill, BytesAreReadWhileTheyWaitToBeWritten) {
    TempFolder folder;
    ByteStore store(1 << 20);
    const std::string bytes = RandomBytes(size_t(ByteWindow::kSpan) * 3, 11);
    std::mutex handing;
    ByteWindow handed;
    int64_t handedSize = 0;
    std::atomic<bool> done{false};
    int mismatches = 0;
    std::atomic<int> reads{0};
    std::thread reader([&] {
        XorShift rng{3};
        ByteWindow w;
        for (bool last = false; !last;) {
            last = done.load();
            int64_t size = 0;
            {
                std::lock_guard lock(handing);
                if (w.Source() != handed.Source())
                    w = handed;
                size = handedSize;
            }
            if (size == 0)
                continue;
            // Mostly near the end, where bytes wait; at times from far back.
            const int64_t to = size - int64_t(rng() % 4096) % size;
            const int64_t reach = int64_t(rng() % (rng() % 4 == 0 ? 3u << 20 : 70000u)) + 1;
            const int64_t from = std::max<int64_t>(0, to - reach);
            mismatches +=
                w.Span(from, to) != std::string_view(bytes).substr(size_t(from), size_t(to - from));
            ++reads;
        }
    });
    XorShift sizes{5};
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = std::min<size_t>(bytes.size() - at, 1 + sizes() % 300000);
        ASSERT_TRUE(store.Append(std::string_view(bytes).substr(at, n)));
        at += n;
        {
            std::lock_guard lock(handing);
            handed = store.Window();
            handedSize = store.size();
        }
        // A read of every size handed over, however busy the machine.
        for (const int seen = reads.load(); reads.load() < seen + 2;)
            std::this_thread::yield();
    }
    done = true;
    reader.join();
    EXPECT_EQ(mismatches, 0) << "of " << reads.load() << " reads";
    EXPECT_GT(reads, 100);
    // What a pane reads on its own thread, before and after the writer is done.
    EXPECT_TRUE(store.ToString() == bytes);
    store.Flush();
    EXPECT_TRUE(store.ToString() == bytes);
    EXPECT_FALSE(store.Backlogged());
    EXPECT_EQ(folder.Entries(), 0);
}

// Clearing while bytes wait for the writer drops them and stops it; a window
// taken before still reads its bytes, and the store starts again in memory.
TEST(ByteStoreSpill, ClearWhileBytesWaitToBeWritten) {
    TempFolder folder;
    const std::string bytes = RandomBytes(48 << 20, 13);
    for (int round = 0; round < 3; ++round) {
        ByteStore store(1 << 20);
        for (size_t at = 0; at < bytes.size(); at += 1 << 20)
            ASSERT_TRUE(store.Append(std::string_view(bytes).substr(at, 1 << 20)));
        ByteWindow before = store.Window();
        store.Clear();
        EXPECT_EQ(store.size(), 0);
        ASSERT_TRUE(store.Append("again"));
        EXPECT_FALSE(store.InFile());
        EXPECT_EQ(store.ToString(), "again");
        const int64_t tail = int64_t(bytes.size()) - 100000;
        EXPECT_TRUE(before.Span(tail, int64_t(bytes.size())) ==
                    std::string_view(bytes).substr(size_t(tail)));
        EXPECT_TRUE(before.Span(0, 100) == std::string_view(bytes).substr(0, 100));
    }
    EXPECT_EQ(folder.Entries(), 0);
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
