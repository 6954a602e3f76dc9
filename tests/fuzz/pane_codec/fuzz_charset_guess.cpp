// libFuzzer harness over what reads a pane's bytes to choose and apply an
// encoding: the automatic guess, the readings it compares, and the character
// decoder with its test for a cut character, in every charset.
#include "PaneCodec.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Charset guess = GuessCharset(bytes);
    if (guess == Charset::Other)
        std::abort();
    for (const Charset charset : {Charset::Utf8, Charset::ShiftJis, Charset::EucJp}) {
        const CharsetReading reading = ReadAs(charset, bytes);
        if (reading.characters + reading.invalid > int64_t(size) ||
            reading.kana > reading.characters)
            std::abort();
        const CharDecoder decoder(charset);
        const char* const end = bytes.data() + size;
        for (const char* p = bytes.data(); p < end;) {
            const bool cut = decoder.Cut(p, end);
            const Decoded d = decoder.Next(p, end);
            if (d.length < 1 || d.length > end - p || (cut && d.c != 0xFFFD))
                std::abort();
            p += d.length;
        }
    }
    return 0;
}
