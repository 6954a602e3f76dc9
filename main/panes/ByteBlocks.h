// What a block of 64 bytes holds, as bit masks (bit k for byte k): the line
// breaks, and the bytes that are printable ASCII. The counts of lines and
// rows read every byte of the output as it arrives, and find reads it all
// again, so they take 64 bytes a step: with SSE2 everywhere, and with AVX2
// where the processor has it (HasAvx2).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define KELVANE_HAVE_AVX2 1
#endif

struct BreakMasks {
    uint64_t lfs;
    uint64_t crs;
};

struct Sse2Blocks {
    static BreakMasks Breaks(const char* p) {
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        BreakMasks m{0, 0};
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            m.lfs |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))) << (16 * k);
            m.crs |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)))) << (16 * k);
        }
        return m;
    }
    static uint64_t Printable(const char* p) { return InRange(p, 0x20, 0x7E); }
    // The bytes from lo to hi, and the bytes equal to one.
    static uint64_t InRange(const char* p, unsigned char lo, unsigned char hi) {
        // With the sign bit flipped, bytes compare as signed in their order.
        const __m128i flip = _mm_set1_epi8(char(0x80));
        const __m128i below = _mm_set1_epi8(char((lo ^ 0x80) - 1));
        const __m128i above = _mm_set1_epi8(char((hi ^ 0x80) + 1));
        uint64_t in = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i s =
                _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)), flip);
            in |= uint64_t(unsigned(_mm_movemask_epi8(
                      _mm_and_si128(_mm_cmpgt_epi8(s, below), _mm_cmplt_epi8(s, above)))))
                  << (16 * k);
        }
        return in;
    }
    static uint64_t Equal(const char* p, unsigned char byte) {
        const __m128i b = _mm_set1_epi8(char(byte));
        uint64_t equal = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            equal |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, b)))) << (16 * k);
        }
        return equal;
    }
};

#ifdef KELVANE_HAVE_AVX2
struct Avx2Blocks {
    [[gnu::target("avx2")]] static BreakMasks Breaks(const char* p) {
        const __m256i lf = _mm256_set1_epi8('\n');
        const __m256i cr = _mm256_set1_epi8('\r');
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const uint64_t lfs = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, lf))) |
                             uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, lf))))
                                 << 32;
        const uint64_t crs = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, cr))) |
                             uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, cr))))
                                 << 32;
        return {lfs, crs};
    }
    [[gnu::target("avx2")]] static uint64_t Printable(const char* p) {
        const __m256i flip = _mm256_set1_epi8(char(0x80));
        const __m256i below = _mm256_set1_epi8(char((0x20 ^ 0x80) - 1));
        const __m256i above = _mm256_set1_epi8(char((0x7E ^ 0x80) + 1));
        uint64_t printable = 0;
        for (int k = 0; k < 2; ++k) {
            const __m256i s = _mm256_xor_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k)), flip);
            printable |= uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_and_si256(
                             _mm256_cmpgt_epi8(s, below), _mm256_cmpgt_epi8(above, s)))))
                         << (32 * k);
        }
        return printable;
    }
};

// Whether this processor (and the system) runs AVX2; KELVANE_NO_AVX2 says
// no (tests of the other path).
inline bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") && !std::getenv("KELVANE_NO_AVX2");
    return has;
}

// Step::Run<Avx2Blocks> compiled for AVX2 (Run is always inlined, so the
// blocks' instructions are too).
template <typename Step, typename... Args>
[[gnu::target("avx2")]] auto RunWithAvx2(Args&&... args) {
    return Step::template Run<Avx2Blocks>(std::forward<Args>(args)...);
}
#endif

// Step::Run<Blocks>(args...) with the widest blocks this processor takes. A
// step is a struct whose static Run is a template on the blocks, marked
// [[gnu::always_inline]].
template <typename Step, typename... Args> auto RunWithWidestBlocks(Args&&... args) {
#ifdef KELVANE_HAVE_AVX2
    if (HasAvx2())
        return RunWithAvx2<Step>(std::forward<Args>(args)...);
#endif
    return Step::template Run<Sse2Blocks>(std::forward<Args>(args)...);
}

#endif
