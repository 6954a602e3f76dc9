#include "PaneLayout.h"

#include <QString>
#include <QTextLayout>
#include <bit>
#include <cmath>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
int32_t To64(qreal px) {
    return int32_t(std::lround(px * 64));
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

CharAdvances::CharAdvances(const QFont& font) : m_metrics(font), m_bmp(65536, -1) {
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
        int32_t& a = m_bmp[c];
        if (a < 0)
            a = To64(m_metrics.horizontalAdvance(QChar(char16_t(c))));
        return a;
    }
    auto it = m_other.find(c);
    if (it == m_other.end()) {
        const char32_t one[1] = {c};
        it = m_other.emplace(c, To64(m_metrics.horizontalAdvance(QString::fromUcs4(one, 1)))).first;
    }
    return it->second;
}

void CharGlyphs::Draw(QPainter& painter, const QPointF& baseline, char32_t c, bool bold) {
    const quint64 key = quint64(c) | (bold ? quint64(1) << 32 : 0);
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
    for (const QGlyphRun& run : it->runs)
        painter.drawGlyphRun(origin, run);
}
