/*
 * Measures character advances in 1/64 pixel on first use and caches them: BMP characters in a flat
 * table where -1 means not yet measured, the others in a map.
 */
#include "PaneLayout.h"

#include <QString>
#include <cmath>

namespace {
int32_t To64(qreal px) {
    return int32_t(std::lround(px * 64));
}
} // namespace

CharAdvances::CharAdvances(const QFont& font) : m_metrics(font), m_bmp(65536, -1) {
    m_tab = 8 * int64_t(To64(m_metrics.horizontalAdvance(u' ')));
    if (m_tab <= 0)
        m_tab = 8 * 64;
    // Keeps a value only if 0x20 to 0x7E all share one advance; a single differing character sets
    // it to 0.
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
