// Rows of any bytes read as Shift_JIS, EUC-JP or UTF-8, counted as they
// arrive in pieces (by pairs of bytes too, where the charset has them),
// against the rows that the paint code's scan of each line gives.
#include "PaneLayout.h"
#include "RowIndex.h"

#include <QFont>
#include <QGuiApplication>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

CharAdvances* g_advances = nullptr;

// Rows of every line, each scanned cell by cell from its own start: LF,
// CR LF and a lone CR each end a line.
int64_t DrawnRows(const WrapContext& ctx, const std::string& s) {
    int64_t rows = 0;
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < s.size() && s[end] != '\n' && s[end] != '\r')
            ++end;
        ScanState st;
        st.pos = int64_t(start);
        ScanLine(
            ctx, st, int64_t(end), true, [](const Cell&) { return true; },
            [](int64_t, const TextStyle&, int64_t) { return true; });
        rows += st.rows;
        if (end == s.size())
            return rows;
        start = end + (s[end] == '\r' && end + 1 < s.size() && s[end + 1] == '\n' ? 2 : 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_row_count";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    QFont font(QStringLiteral("Monospace"));
    font.setPointSize(10);
    g_advances = new CharAdvances(font);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const int64_t piece = 1 + data[0] % 97;
    const int64_t columns = 1 + data[1] % 90;
    const Charset charset = data[2] % 3 == 0   ? Charset::ShiftJis
                            : data[2] % 3 == 1 ? Charset::EucJp
                                               : Charset::Utf8;
    const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
    const CharDecoder decoder(charset);
    WrapContext ctx{text.data(), &decoder, g_advances, columns * g_advances->Advance(u'x')};
    const int64_t drawn = DrawnRows(ctx, text);
    PairAdvances pairs(charset);
    for (PairAdvances* byPairs : {(PairAdvances*)nullptr, &pairs}) {
        ctx.pairs = byPairs;
        RowIndex index;
        for (int64_t at = piece; at < int64_t(text.size()) + piece; at += piece)
            index.Append(ctx, std::min(at, int64_t(text.size())));
        if (index.Rows() != drawn)
            std::abort();
    }
    return 0;
}
