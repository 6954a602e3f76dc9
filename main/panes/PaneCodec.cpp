#include "PaneCodec.h"

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cstring>
#include <mutex>
#include <optional>
#ifdef KELVANE_HAVE_UCHARDET
#include <uchardet.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

const char* CharsetName(Charset charset) {
    switch (charset) {
    case Charset::Utf8:
        return "UTF-8";
    case Charset::ShiftJis:
        return "windows-31j"; // code page 932: Shift_JIS with its extensions
    case Charset::EucJp:
        return "EUC-JP";
    case Charset::Utf16Le:
        return "UTF-16LE";
    case Charset::Utf16Be:
        return "UTF-16BE";
    case Charset::Iso2022Jp:
        return "ISO-2022-JP";
    case Charset::Other:
        break;
    }
    return "UTF-8";
}

namespace {

#ifdef Q_OS_WIN
// Qt without ICU (the Windows build) knows no code page by name; there the
// system's own converter stands in for Shift_JIS where the ANSI code page is
// 932, as on every Japanese Windows.
bool SystemIsShiftJis(const char* name) {
    return std::strcmp(name, CharsetName(Charset::ShiftJis)) == 0 && GetACP() == 932;
}
#endif

// A decoder or encoder (Converter) for the charset of that name.
template <typename Converter>
Converter Named(const char* name, QStringConverter::Flags flags = {}) {
    Converter converter(name, flags);
#ifdef Q_OS_WIN
    if (!converter.isValid() && SystemIsShiftJis(name))
        return Converter(QStringConverter::System, flags);
#endif
    return converter;
}

QStringDecoder NamedDecoder(const char* name, QStringConverter::Flags flags = {}) {
    return Named<QStringDecoder>(name, flags);
}

QStringEncoder NamedEncoder(const char* name, QStringConverter::Flags flags = {}) {
    return Named<QStringEncoder>(name, flags);
}

} // namespace

Charset LocaleCharset() {
#ifdef Q_OS_WIN
    return Charset::ShiftJis;
#else
    return Charset::Utf8;
#endif
}

void Utf8Validator::Feed(std::string_view bytes) {
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end && m_valid) {
        // Runs of ASCII, 32 and then eight bytes at a time.
        if (m_need == 0) {
            while (end - p >= 32) {
                uint64_t words[4];
                std::memcpy(words, p, 32);
                if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL)
                    break;
                p += 32;
            }
            while (end - p >= 8) {
                uint64_t word;
                std::memcpy(&word, p, 8);
                if (word & 0x8080808080808080ULL)
                    break;
                p += 8;
            }
            if (p == end)
                return;
        }
        const auto b = static_cast<unsigned char>(*p++);
        if (m_need > 0) {
            if ((b & 0xC0) != 0x80) {
                m_valid = false;
                return;
            }
            m_code = (m_code << 6) | (b & 0x3F);
            if (--m_need == 0 &&
                (m_code < m_min || m_code > 0x10FFFF || (m_code >= 0xD800 && m_code <= 0xDFFF)))
                m_valid = false;
            continue;
        }
        if (b < 0x80)
            continue;
        if (b >= 0xC2 && b <= 0xDF) {
            m_need = 1, m_min = 0x80, m_code = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            m_need = 2, m_min = 0x800, m_code = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            m_need = 3, m_min = 0x10000, m_code = b & 0x07;
        } else {
            m_valid = false;
        }
    }
}

bool HasJisDesignation(std::string_view bytes) {
    return bytes.find("\x1b$B") != std::string_view::npos ||
           bytes.find("\x1b$@") != std::string_view::npos;
}

namespace {

#ifdef KELVANE_HAVE_UCHARDET
// The detector sees no more than this: it takes about a second for 1 MiB of
// bytes that are no text, on the window's thread, and what it still decides
// (byte order marks, escapes, ties) shows near the start.
constexpr size_t kDetectBytes = 64 << 10;

// The detector's answer, when it names a charset the panes know.
std::optional<Charset> Detect(std::string_view bytes) {
    bytes = bytes.substr(0, kDetectBytes);
    uchardet_t detector = uchardet_new();
    uchardet_handle_data(detector, bytes.data(), bytes.size());
    uchardet_data_end(detector);
    const QByteArray name = QByteArray(uchardet_get_charset(detector)).toUpper();
    uchardet_delete(detector);
    if (name == "SHIFT_JIS" || name == "CP932" || name == "WINDOWS-31J")
        return Charset::ShiftJis;
    if (name == "EUC-JP")
        return Charset::EucJp;
    if (name == "ISO-2022-JP")
        return Charset::Iso2022Jp;
    if (name == "UTF-16LE" || name == "UTF-16")
        return Charset::Utf16Le;
    if (name == "UTF-16BE")
        return Charset::Utf16Be;
    return std::nullopt;
}

// Whether reading a is more plausible than reading b (of the Japanese
// charsets ca and cb): fewer invalid sequences; then no character cut at the
// end; then more full-width kana (Japanese text is mostly kana, and EUC-JP's
// kana rows 0xA4/0xA5 read in Shift_JIS as pairs of half-width katakana, so
// the reading with the kana is the real one); then more half-width katakana
// (EUC-JP's 0x8E pairs read in Shift_JIS as kanji); then the detector's answer.
bool MorePlausible(const CharsetReading& a, Charset ca, const CharsetReading& b, Charset cb,
                   std::optional<Charset> detected) {
    if (a.invalid != b.invalid)
        return a.invalid < b.invalid;
    if (a.cutAtEnd != b.cutAtEnd)
        return !a.cutAtEnd;
    if (a.kana != b.kana)
        return a.kana > b.kana;
    if (a.halfWidthKana != b.halfWidthKana)
        return a.halfWidthKana > b.halfWidthKana;
    return detected == ca && detected != cb;
}
#endif

} // namespace

namespace {

template <Charset kCharset> CharsetReading ReadAsCharset(std::string_view bytes) {
    CharsetReading reading;
    const CharDecoder decoder(kCharset);
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) { // the same in every charset here
            ++p;
            continue;
        }
        if (end - p < 4 && decoder.Cut(p, end)) { // no character is longer
            reading.cutAtEnd = true;
            break;
        }
        const Decoded d = decoder.NextAs<kCharset>(p, end);
        // U+FFFD itself is valid UTF-8. The private use area is what the
        // user-defined rows of Shift_JIS and EUC-JP decode to, which tools
        // never print and stray bytes often make (in UTF-8 it holds icons).
        const bool replacement =
            d.c == 0xFFFD && !(d.length == 3 && std::memcmp(p, "\xEF\xBF\xBD", 3) == 0);
        const bool userDefined = kCharset != Charset::Utf8 && d.c >= 0xE000 && d.c <= 0xF8FF;
        if (replacement || userDefined) {
            ++reading.invalid;
        } else {
            ++reading.characters;
            if (d.c >= 0x3041 && d.c <= 0x30FF)
                ++reading.kana;
            else if (d.c >= 0xFF61 && d.c <= 0xFF9F)
                ++reading.halfWidthKana;
        }
        p += d.length;
    }
    return reading;
}

} // namespace

CharsetReading ReadAs(Charset charset, std::string_view bytes) {
    switch (charset) {
    case Charset::ShiftJis:
        return ReadAsCharset<Charset::ShiftJis>(bytes);
    case Charset::EucJp:
        return ReadAsCharset<Charset::EucJp>(bytes);
    default:
        return ReadAsCharset<Charset::Utf8>(bytes);
    }
}

// Bytes that are UTF-8 (a character cut at the end allowed) stay UTF-8. Else
// a Japanese charset whose reading has characters beyond ASCII, fewer invalid
// sequences than UTF-8's (so a few invalid bytes, such as a broken first
// piece, are allowed) and no fewer full-width kana (UTF-8 text with a broken
// character keeps its kana only as UTF-8); of Shift_JIS and EUC-JP the more
// plausible (MorePlausible), and Shift_JIS when both are equally so: bytes
// 0xA1 to 0xDF alone are its half-width katakana, a habit of older tools,
// where EUC-JP would read pairs of them as kanji without a single kana. This
// holds at any length; the detector, unsure on a few bytes, decides UTF-16 and
// ISO-2022-JP (byte order marks, escapes), ties, and bytes that neither
// Japanese charset reads well.
Charset GuessCharset(std::string_view bytes) {
#ifndef KELVANE_HAVE_UCHARDET
    (void)bytes;
    return LocaleCharset();
#else
    const std::optional<Charset> detected = Detect(bytes);
    if (detected == Charset::Utf16Le || detected == Charset::Utf16Be ||
        detected == Charset::Iso2022Jp)
        return *detected;
    const CharsetReading utf8 = ReadAs(Charset::Utf8, bytes);
    if (utf8.invalid == 0)
        return Charset::Utf8;
    std::optional<Charset> best;
    CharsetReading bestReading;
    for (const Charset charset : {Charset::ShiftJis, Charset::EucJp}) {
        const CharsetReading r = ReadAs(charset, bytes);
        if (r.characters == 0 || r.invalid >= utf8.invalid || r.kana < utf8.kana)
            continue;
        if (!best || MorePlausible(r, charset, bestReading, *best, detected)) {
            best = charset;
            bestReading = r;
        }
    }
    if (best)
        return *best;
    if (detected)
        return *detected;
    return LocaleCharset();
#endif
}

namespace {

using Table = std::array<char32_t, 65536>;

char32_t FirstChar(const QString& s) {
    if (s.isEmpty() || s.contains(QChar(0x1A)))
        return 0xFFFD;
    const char32_t c = s.at(0).unicode();
    if (QChar::isHighSurrogate(c) && s.size() > 1)
        return QChar::surrogateToUcs4(s.at(0), s.at(1));
    return c;
}

// One sequence with a converter of its own.
char32_t DecodeOne(const char* name, const QByteArray& bytes) {
    QStringDecoder decoder = NamedDecoder(name, QStringDecoder::Flag::Stateless);
    const QString s = decoder.decode(bytes);
    return decoder.hasError() ? 0xFFFD : FirstChar(s);
}

// Each lead/trail pair of a double-byte charset decoded once by Qt's converter.
std::unique_ptr<Table> BuildTable(const char* name, int leadFrom, int leadTo, int trailFrom,
                                  int trailTo, QByteArray prefix = {}) {
    auto table = std::make_unique<Table>();
    table->fill(0xFFFD);
    auto decoder =
        std::make_unique<QStringDecoder>(NamedDecoder(name, QStringDecoder::Flag::Stateless));
    for (int lead = leadFrom; lead <= leadTo; ++lead) {
        for (int trail = trailFrom; trail <= trailTo; ++trail) {
            QByteArray seq = prefix;
            seq.append(char(lead)).append(char(trail));
            const QString s = decoder->decode(seq);
            if (decoder->hasError()) {
                // An ICU converter keeps its error flag: start a new one.
                decoder = std::make_unique<QStringDecoder>(
                    NamedDecoder(name, QStringDecoder::Flag::Stateless));
                continue;
            }
            (*table)[size_t(lead << 8 | trail)] = FirstChar(s);
        }
    }
    return table;
}

const Table& SjisTable() {
    static std::once_flag once;
    static std::unique_ptr<Table> table;
    std::call_once(once, [] {
        table = BuildTable(CharsetName(Charset::ShiftJis), 0x81, 0xFC, 0x40, 0xFC);
        // Single bytes sit at lead 0: ASCII and the half-width katakana.
        for (int b = 0xA1; b <= 0xDF; ++b)
            (*table)[size_t(b)] = DecodeOne(CharsetName(Charset::ShiftJis), QByteArray(1, char(b)));
    });
    return *table;
}

const Table& EucTable() {
    static std::once_flag once;
    static std::unique_ptr<Table> table;
    std::call_once(once, [] {
        table = BuildTable(CharsetName(Charset::EucJp), 0xA1, 0xFE, 0xA1, 0xFE);
        for (int b = 0xA1; b <= 0xDF; ++b) // half-width katakana after 0x8E
            (*table)[size_t(0x8E00 | b)] =
                DecodeOne(CharsetName(Charset::EucJp), QByteArray("\x8E") + char(b));
    });
    return *table;
}

const Table& EucTripleTable() {
    static std::once_flag once;
    static std::unique_ptr<Table> table;
    std::call_once(once, [] {
        table = BuildTable(CharsetName(Charset::EucJp), 0xA1, 0xFE, 0xA1, 0xFE, QByteArray("\x8F"));
    });
    return *table;
}

} // namespace

CharDecoder::CharDecoder(Charset charset) : m_charset(charset) {
    if (charset == Charset::ShiftJis) {
        m_double = &SjisTable();
    } else if (charset == Charset::EucJp) {
        m_double = &EucTable();
        m_triple = &EucTripleTable();
    } else {
        m_charset = Charset::Utf8;
    }
}

Decoded CharDecoder::NextMultiByte(const char* p, const char* end) const {
    if (m_charset == Charset::Utf8)
        return NextAs<Charset::Utf8>(p, end);
    if (m_charset == Charset::ShiftJis)
        return NextAs<Charset::ShiftJis>(p, end);
    return NextAs<Charset::EucJp>(p, end);
}

bool CharDecoder::Cut(const char* cp, const char* cend) const {
    const auto* p = reinterpret_cast<const unsigned char*>(cp);
    const auto* end = reinterpret_cast<const unsigned char*>(cend);
    const unsigned char b = *p;
    const ptrdiff_t have = end - p;
    if (m_charset == Charset::Utf8) {
        // 0xC0, 0xC1 and 0xF5 to 0xFF begin no character: never cut.
        const int need = b >= 0xF5 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 1;
        if (have >= need)
            return false;
        for (ptrdiff_t i = 1; i < have; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
        }
        return true;
    }
    if (m_charset == Charset::ShiftJis)
        return have < 2 && SjisLead(b);
    if (b == 0x8F)
        return have < 3;
    return have < 2 && EucLead(b);
}

struct StreamTranscoder::State {
    QStringDecoder decoder;
};

StreamTranscoder::StreamTranscoder(Charset charset)
    : m_state(std::make_shared<State>(State{NamedDecoder(CharsetName(charset))})) {}

void StreamTranscoder::Feed(std::string_view bytes, std::string& utf8Out) {
    const QString text =
        m_state->decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    utf8Out += text.toStdString();
}

// The name the Edit menu gives the encoding.
static QString ShownName(Charset charset) {
    return charset == Charset::ShiftJis ? QStringLiteral("Shift_JIS")
                                        : QString::fromLatin1(CharsetName(charset));
}

// Whether bytes, the encoding of text, decode back to it. Qt's system
// converter (the Windows build's Shift_JIS) puts '?' in place of a character
// it cannot encode and reports nothing; the others report it themselves.
static bool DecodesBack(const QString& text, const QByteArray& bytes, Charset charset) {
#ifdef Q_OS_WIN
    QStringDecoder back = NamedDecoder(CharsetName(charset), QStringDecoder::Flag::Stateless);
    return QString(back.decode(bytes)) == text;
#else
    Q_UNUSED(text);
    Q_UNUSED(bytes);
    Q_UNUSED(charset);
    return true;
#endif
}

struct SaveEncoder::State {
    QStringEncoder encoder;
};

SaveEncoder::SaveEncoder(Charset charset)
    : m_charset(charset),
      m_state(new State{NamedEncoder(CharsetName(charset), QStringEncoder::Flag::Stateless)}) {}

SaveEncoder::~SaveEncoder() = default;

bool SaveEncoder::Encode(const QString& piece, int64_t line, QByteArray& out, QString* error) {
    out = m_state->encoder.encode(piece);
    if (!m_state->encoder.hasError() && DecodesBack(piece, out, m_charset))
        return true;
    m_state->encoder.resetState();
    out.clear();
    // Find the first character that does not survive.
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const QChar ch = piece.at(i);
        const qsizetype len = ch.isHighSurrogate() && i + 1 < piece.size() ? 2 : 1;
        const QString one = piece.mid(i, len);
        QStringEncoder single =
            NamedEncoder(CharsetName(m_charset), QStringEncoder::Flag::Stateless);
        const QByteArray encoded = single.encode(one);
        if (single.hasError() || !DecodesBack(one, encoded, m_charset)) {
            if (error)
                *error = QStringLiteral("%1 行目の文字「%2」(U+%3) は %4 で保存できません")
                             .arg(line)
                             .arg(one)
                             .arg(one.toUcs4().value(0), 4, 16, QChar(u'0'))
                             .arg(ShownName(m_charset));
            return false;
        }
        i += len - 1;
    }
    if (error)
        *error = QStringLiteral("%1 で保存できない文字があります").arg(ShownName(m_charset));
    return false;
}
