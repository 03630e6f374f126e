/*
 * Implements the ZIP field codecs declared in the header: a CRC-32, conversion between QDateTime
 * and packed DOS time and date fields, and conversion of names between QString and code page 437.
 * The CRC has a table path and, on x86 processors that support it, a carry-less-multiply path. The
 * CRC tables and the reverse code-page map are function-local statics, built on first use and then
 * only read. updateCrc32 hands whole 16-byte blocks of long inputs to the multiply path, then
 * finishes the rest with sixteen-table and single-byte steps on the same running register.
 */
#include "zipcodec.h"

#include <QHash>
#include <QtEndian>
#include <cstring>

namespace ZipCodec {

namespace {

// t[k][i] is the register change from byte i followed by k zero bytes, so sixteen lookups, one per
// table, advance the CRC over sixteen bytes at once.
struct CrcTables {
    quint32 t[16][256];
    std::array<quint32, 256> base;
    CrcTables()
    {
        // Each entry is byte i shifted through eight reflected steps of the polynomial; base
        // copies t[0] so that crc32Table can return a std::array.
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
            t[0][i] = c;
            base[i] = c;
        }
        for (int k = 1; k < 16; ++k)
            for (int i = 0; i < 256; ++i)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};

const CrcTables &tables()
{
    // Built on the first call; C++ runs this initialisation once, even when callers arrive
    // concurrently.
    static const CrcTables instance;
    return instance;
}

// Reads four bytes as a little-endian word through memcpy, so p needs no alignment and big-endian
// hosts get the same value as the byte loop.
inline quint32 load32(const unsigned char *p)
{
    quint32 v;
    std::memcpy(&v, p, 4);
    return qFromLittleEndian(v);
}

// Characters for bytes 0x80 to 0xFF, indexed by byte minus 0x80; bytes below 0x80 map to
// themselves and are not listed.
const char16_t kHighHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

const QHash<char16_t, uchar> &reverseHighHalf()
{
    // The inverse of kHighHalf, from character to byte, built once on first call.
    static const QHash<char16_t, uchar> map = [] {
        QHash<char16_t, uchar> m;
        for (int i = 0; i < 128; ++i)
            m.insert(kHighHalf[i], uchar(0x80 + i));
        return m;
    }();
    return map;
}

#if defined(__x86_64__) || defined(__i386__)
#define VORNA_CRC_CLMUL 1
#include <immintrin.h>

// Carry-less multiplication folding (four 128-bit lanes, then one, then a
// Barrett reduction) for x86 processors with PCLMULQDQ. len >= 64, a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) quint32 crc32Clmul(const unsigned char *buf, std::size_t len, quint32 crc)
{
    alignas(16) static const quint64 k1k2[] = {0x0154442bd4ull, 0x01c6e41596ull};
    alignas(16) static const quint64 k3k4[] = {0x01751997d0ull, 0x00ccaa009eull};
    alignas(16) static const quint64 k5k0[] = {0x0163cd6124ull, 0x0000000000ull};
    alignas(16) static const quint64 poly[] = {0x01db710641ull, 0x01f7011641ull};

    __m128i x0, x1, x2, x3, x4, x5, x6, x7, x8, y5, y6, y7, y8;
    x1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x00));
    x2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x10));
    x3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x20));
    x4 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x30));
    // The incoming register is XORed into the first four bytes, the same way the table path folds
    // c into its first word.
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(crc)));
    x0 = _mm_load_si128(reinterpret_cast<const __m128i *>(k1k2));
    buf += 64;
    len -= 64;

    // Each of the four 16-byte lanes is multiplied by the fold constants and combined with the
    // lane 64 bytes further on.
    while (len >= 64) {
        x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
        x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
        x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
        x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
        x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
        y5 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x00));
        y6 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x10));
        y7 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x20));
        y8 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x30));
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), y5);
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), y6);
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), y7);
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), y8);
        buf += 64;
        len -= 64;
    }

    // The four lanes are folded into one, and then each remaining 16-byte block is folded in; the
    // caller passes a multiple of 16, so nothing is left over.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i *>(k3k4));
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x3), x5);
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x4), x5);

    while (len >= 16) {
        x2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf));
        x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
        buf += 16;
        len -= 16;
    }

    // Reduces the 128-bit remainder to 64 and then 32 bits; the Barrett step with poly leaves the
    // register in the second 32-bit lane, returned without the final inversion, which the caller
    // applies.
    x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    x3 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_srli_si128(x1, 8);
    x1 = _mm_xor_si128(x1, x2);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, x3);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);

    x0 = _mm_load_si128(reinterpret_cast<const __m128i *>(poly));
    x2 = _mm_and_si128(x1, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
    x2 = _mm_and_si128(x2, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return quint32(_mm_extract_epi32(x1, 1));
}

bool haveClmul()
{
    // The CPU check runs once, and its result is cached for every later call.
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return have;
}
#endif

} // namespace

const std::array<quint32, 256> &crc32Table()
{
    return tables().base;
}

quint32 updateCrc32Bytewise(quint32 crc, const void *data, std::size_t length)
{
    const auto &t = tables().base;
    const auto *p = static_cast<const unsigned char *>(data);
    // The register is inverted on entry and exit, so a start value of 0 gives the usual all-ones
    // register and the result can be passed back in for the next chunk; an empty chunk returns crc
    // unchanged.
    quint32 c = ~crc;
    for (std::size_t i = 0; i < length; ++i)
        c = t[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

quint32 updateCrc32(quint32 crc, const void *data, std::size_t length)
{
    const auto &tb = tables();
    const auto &t = tb.t; // quint32[16][256]
    const auto *p = static_cast<const unsigned char *>(data);
    quint32 c = ~crc;
#ifdef VORNA_CRC_CLMUL
    // Only inputs of at least 64 bytes use the multiply path; bulk is length rounded down to a
    // multiple of 16, so 100 bytes sends 96 there and leaves 4 for the byte loop.
    if (length >= 64 && haveClmul()) {
        const std::size_t bulk = length & ~std::size_t(15);
        c = crc32Clmul(p, bulk, c);
        p += bulk;
        length -= bulk;
    }
#endif
    // Sixteen bytes per turn through sixteen derived tables.
    while (length >= 16) {
        // Only the first word is XORed with c, because the register covers just the next four
        // bytes; byte j of the block goes through table 15 - j.
        const quint32 a = c ^ load32(p);
        const quint32 b = load32(p + 4);
        const quint32 d = load32(p + 8);
        const quint32 e = load32(p + 12);
        c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^ t[11][b & 0xFF]
            ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^ t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF]
            ^ t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^ t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF]
            ^ t[0][e >> 24];
        p += 16;
        length -= 16;
    }
    // Fewer than 16 bytes remain, and they are processed one at a time.
    while (length--)
        c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

DosTimeStamp toDos(const QDateTime &when)
{
    const QDateTime local = (when.isValid() ? when : QDateTime::currentDateTime()).toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    DosTimeStamp out;
    // Years beyond the 7-bit year field (1980 + 127) clamp to the last DOS moment, 2107-12-31
    // 23:59:58.
    if (d.year() > 2107) {
        out.date = quint16((127 << 9) | (12 << 5) | 31);
        out.time = quint16((23 << 11) | (59 << 5) | (58 / 2));
        return out;
    }
    // A year before 1980 gets field 0 but keeps its month and day. Seconds are stored halved, so
    // 2024-03-15 10:30:45 gives date 44<<9 | 3<<5 | 15 = 22639 and time 10<<11 | 30<<5 | 22 =
    // 21462.
    const int year = d.year() < 1980 ? 0 : d.year() - 1980;
    out.date = quint16((year << 9) | (d.month() << 5) | d.day());
    out.time = quint16((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    return out;
}

QDateTime fromDos(quint16 time, quint16 date)
{
    // Month or day 0, hour above 23, minute above 59 or a seconds field above 29 fail QDate or
    // QTime validity, and the result is an invalid QDateTime.
    const QDate d(1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F);
    const QTime t((time >> 11) & 0x1F, (time >> 5) & 0x3F, 2 * (time & 0x1F));
    if (!d.isValid() || !t.isValid())
        return {};
    return QDateTime(d, t);
}

bool fitsCp437(const QString &text)
{
    const auto &rev = reverseHighHalf();
    // Characters below 0x80 always fit, so an empty or all-ASCII string returns true.
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80)
            continue;
        if (!rev.contains(ch.unicode()))
            return false;
    }
    return true;
}

QByteArray toCp437(const QString &text)
{
    const auto &rev = reverseHighHalf();
    QByteArray out;
    out.reserve(text.size());
    // Each UTF-16 unit gives one byte, so the result is as long as text.
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80)
            out.append(char(ch.unicode()));
        else
            out.append(char(rev.value(ch.unicode(), uchar('?'))));
    }
    return out;
}

QString fromCp437(const QByteArray &bytes)
{
    // Every byte maps to exactly one character, so the string is sized up front and filled in
    // place.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *to = out.data();
    for (const char b : bytes) {
        const uchar u = uchar(b);
        *to++ = u < 0x80 ? QChar(u) : QChar(kHighHalf[u - 0x80]);
    }
    return out;
}

QString decodeText(const QByteArray &bytes, quint16 flags)
{
    // Bit 11 of the flags selects UTF-8; without it the bytes are read as code page 437.
    return (flags & Utf8Flag) ? QString::fromUtf8(bytes) : fromCp437(bytes);
}

} // namespace ZipCodec
