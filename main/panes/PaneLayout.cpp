#include "PaneLayout.h"

#include <QCoreApplication>
#include <QString>
#include <QTextLayout>
#include <QThread>
#include <bit>
#include <cmath>
#include <mutex>
#include <thread>
#include <unordered_map>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
int32_t To64(qreal px) {
    return int32_t(std::lround(px * 64));
}

bool OnWindowThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
} // namespace

// Sixteen bytes at a time where the processor allows: counting rows runs over
// every byte of the output as it arrives.
const char* PrintableAsciiEnd(const char* p, const char* end) {
#ifdef __SSE2__
    // With the sign bit flipped, 0x20..0x7E compare as the signed range -96..-2.
    const __m128i flip = _mm_set1_epi8(char(0x80));
    const __m128i below = _mm_set1_epi8(char(0x20 ^ 0x80) - 1);
    const __m128i above = _mm_set1_epi8(char(0x7E ^ 0x80) + 1);
    while (end - p >= 16) {
        const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), flip);
        const __m128i inside = _mm_and_si128(_mm_cmpgt_epi8(v, below), _mm_cmplt_epi8(v, above));
        const unsigned outside = ~unsigned(_mm_movemask_epi8(inside)) & 0xFFFFu;
        if (outside != 0)
            return p + std::countr_zero(outside);
        p += 16;
    }
#endif
    while (p < end && static_cast<unsigned char>(*p) >= 0x20 &&
           static_cast<unsigned char>(*p) < 0x7F)
        ++p;
    return p;
}

PairAdvances::PairAdvances(Charset charset) : m_entries(new uint16_t[65536]()) {
    for (int b = 0; b < 256; ++b) {
        const bool sjis = charset == Charset::ShiftJis;
        m_lead[b] = sjis ? SjisLead(b) : EucLead(b);
        m_trail[b] = sjis ? SjisTrail(b) : EucTrail(b);
    }
}

uint16_t PairAdvances::Fill(unsigned key, const CharDecoder& decoder, CharAdvances& advances) {
    // A key below 256 is a character of one byte (a lead byte whose next
    // byte cannot end a character decodes alone, as before a NUL).
    const char bytes[2] = {char(key < 256 ? key : key >> 8), char(key < 256 ? 0 : key & 0xFF)};
    const auto b = static_cast<unsigned char>(bytes[0]);
    uint16_t entry = kByChar;
    if (b == 0x1B || b == u'\t' || (decoder.charset() == Charset::EucJp && b == 0x8F)) {
        // placed one at a time
    } else if (IsControlByte(b)) {
        entry = 1; // shows nothing: no advance
    } else {
        const Decoded d = decoder.Next(bytes, bytes + 2);
        if (d.c != 0x9B) { // C1's CSI begins an escape sequence
            const int64_t advance = advances.Advance(d.c);
            if (advance == CharAdvances::kUnknown)
                return kByChar;
            if (advance >= 0 && advance < (1 << 14))
                entry = uint16_t(advance << 2 | 2 | 1);
        }
    }
    m_entries[key] = entry;
    return entry;
}

struct CharAdvances::Table {
    // Beyond a measured advance: not measured yet, or being measured by a thread.
    static constexpr int32_t kNotYet = -1;
    static constexpr int32_t kMeasuring = -2;
    Table() : bmp(new std::atomic<int32_t>[65536]) {
        for (int i = 0; i < 65536; ++i)
            bmp[i].store(kNotYet, std::memory_order_relaxed);
    }
    std::unique_ptr<std::atomic<int32_t>[]> bmp;
    std::mutex lock; // guards other
    std::unordered_map<char32_t, int32_t> other;
};

namespace {
// The table of a font, shared while any object for the font lives.
std::shared_ptr<CharAdvances::Table> TableFor(const QFont& font) {
    static std::mutex lock;
    static std::unordered_map<QString, std::weak_ptr<CharAdvances::Table>> tables;
    const std::lock_guard<std::mutex> hold(lock);
    std::weak_ptr<CharAdvances::Table>& slot = tables[font.key()];
    std::shared_ptr<CharAdvances::Table> table = slot.lock();
    if (!table) {
        std::erase_if(tables, [](const auto& entry) { return entry.second.expired(); });
        table = std::make_shared<CharAdvances::Table>();
        tables[font.key()] = table;
    }
    return table;
}
} // namespace

CharAdvances::CharAdvances(const QFont& font)
    : m_metrics(font), m_table(TableFor(font)), m_bmp(m_table->bmp.get()) {
    m_tab = 8 * int64_t(To64(m_metrics.horizontalAdvance(u' ')));
    if (m_tab <= 0)
        m_tab = 8 * 64;
    m_asciiPitch = Advance(u' ');
    for (char32_t c = 0x21; c < 0x7F; ++c) {
        if (Advance(c) != m_asciiPitch)
            m_asciiPitch = 0;
    }
}

int64_t CharAdvances::LookUp(char32_t c) {
    if (c < 0x10000) {
        // One thread measures a character; another that needs it meanwhile
        // waits for it (a fraction of a millisecond) rather than measure it too.
        std::atomic<int32_t>& slot = m_bmp[c];
        int32_t a = slot.load(std::memory_order_acquire);
        while (a < 0) {
            if (a == Table::kMeasuring) {
                if (PastDeadline())
                    return kUnknown;
                if (OnWindowThread()) {
                    // The window does not wait for a worker that may not run.
                    ++m_measured;
                    return To64(m_metrics.horizontalAdvance(QChar(char16_t(c))));
                }
                std::this_thread::yield();
                a = slot.load(std::memory_order_acquire);
            } else if (PastDeadline()) {
                return kUnknown;
            } else if (slot.compare_exchange_weak(a, Table::kMeasuring,
                                                  std::memory_order_acquire)) {
                ++m_measured;
                try {
                    a = To64(m_metrics.horizontalAdvance(QChar(char16_t(c))));
                } catch (...) {
                    slot.store(Table::kNotYet, std::memory_order_release);
                    throw;
                }
                slot.store(a, std::memory_order_release);
            }
        }
        return a;
    }
    {
        const std::lock_guard<std::mutex> hold(m_table->lock);
        const auto it = m_table->other.find(c);
        if (it != m_table->other.end())
            return it->second;
    }
    if (PastDeadline())
        return kUnknown;
    ++m_measured;
    const char32_t one[1] = {c};
    const int32_t a = To64(m_metrics.horizontalAdvance(QString::fromUcs4(one, 1)));
    const std::lock_guard<std::mutex> hold(m_table->lock);
    m_table->other.emplace(c, a);
    return a;
}

void CharGlyphs::Draw(const QPointF& baseline, char32_t c, bool bold) {
    const quint64 key = Key(c, bold);
    auto it = m_shaped.find(key);
    if (it == m_shaped.end()) {
        // Characters not seen for a while are shaped again.
        if (m_shaped.size() >= 16384)
            m_shaped.clear();
        QFont font = m_font;
        font.setBold(bold);
        QString text;
        AppendChar(text, c);
        QTextLayout layout(text, font);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        it = m_shaped.insert(key, Shaped{layout.glyphRuns(), line.isValid() ? line.ascent() : 0});
    }
    const QPointF origin(baseline.x(), baseline.y() - it->ascent);
    for (const QGlyphRun& run : it->runs) {
        const QRawFont font = run.rawFont();
        auto queued = std::find_if(m_queue.begin(), m_queue.end(),
                                   [&](const Queued& q) { return q.font == font; });
        if (queued == m_queue.end())
            queued = m_queue.insert(m_queue.end(), Queued{font, {}, {}});
        queued->glyphs += run.glyphIndexes();
        for (const QPointF& p : run.positions())
            queued->positions.append(origin + p);
    }
}

void CharGlyphs::Flush(QPainter& painter) {
    for (Queued& q : m_queue) {
        QGlyphRun run;
        run.setRawFont(q.font);
        run.setGlyphIndexes(q.glyphs);
        run.setPositions(q.positions);
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    m_queue.clear();
}
