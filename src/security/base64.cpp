#include "security/base64.h"

#include <array>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CORVANE_BASE64_SSSE3 1
#endif

#include "core/error.h"

namespace corvane {
namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The length of the encoding of `size` bytes.
std::size_t encodedSize(std::size_t size, bool pad) {
    const std::size_t rest = size % 3;
    return size / 3 * 4 + (rest == 0 ? 0 : (pad ? 4 : rest + 1));
}

// Writes the encoding of `bytes` at `out`, which has room for exactly encodedSize() characters.
void encodeInto(char* out, ByteView bytes, std::string_view alphabet, bool pad) {
    const char* symbol = alphabet.data();
    const std::uint8_t* in = bytes.data();
    const std::size_t whole = bytes.size() / 3 * 3;
    for (std::size_t i = 0; i < whole; i += 3, out += 4) {
        const std::uint32_t group =
            (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        out[0] = symbol[group >> 18];
        out[1] = symbol[(group >> 12) & 63];
        out[2] = symbol[(group >> 6) & 63];
        out[3] = symbol[group & 63];
    }
    const std::size_t rest = bytes.size() - whole;
    if (rest == 0) {
        return;
    }
    std::uint32_t group = std::uint32_t{in[whole]} << 16;
    if (rest == 2) {
        group |= std::uint32_t{in[whole + 1]} << 8;
    }
    out[0] = symbol[group >> 18];
    out[1] = symbol[(group >> 12) & 63];
    if (rest == 2) {
        out[2] = symbol[(group >> 6) & 63];
    }
    if (pad) {
        out[2 + (rest == 2 ? 1 : 0)] = '=';
        out[3] = '=';
    }
}

std::string encode(ByteView bytes, std::string_view alphabet, bool pad) {
    std::string out(encodedSize(bytes.size(), pad), '\0');
    encodeInto(out.data(), bytes, alphabet, pad);
    return out;
}

[[noreturn]] void invalid() {
    throw FormatError("Invalid Base64 text");
}

// The value of every symbol of an alphabet, 0xff for bytes outside it.
using SymbolTable = std::array<std::uint8_t, 256>;

constexpr SymbolTable symbolTable(std::string_view alphabet) {
    SymbolTable value{};
    for (auto& v : value) {
        v = 0xff;
    }
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        value[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return value;
}

constexpr SymbolTable kStandardValues = symbolTable(kStandard);
constexpr SymbolTable kUrlSafeValues = symbolTable(kUrlSafe);

// Decodes unpadded symbols (length mod 4 must not be 1) four at a time straight into the result;
// a symbol outside the alphabet sets the high bit of `bad`, checked once at the end.
#if defined(CORVANE_BASE64_SSSE3)
// Decodes standard-alphabet symbols sixteen at a time into twelve bytes (each store writes
// sixteen, so `room` must leave four to spare), stopping before the first block with a symbol
// outside the alphabet. Returns the number of symbols decoded, a multiple of sixteen.
__attribute__((target("ssse3"))) std::size_t decodeStandardBlocks(const unsigned char* in,
                                                                  std::size_t symbols,
                                                                  std::uint8_t* out,
                                                                  std::size_t room) {
    // Per low and high nibble, the classes of byte a symbol may be; a byte whose two lookups
    // share no bit is in the alphabet.
    const __m128i lowClasses = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                             0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i highClasses = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10,
                                              0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    // What to add to a symbol of each range ('/' apart) to get its value.
    const __m128i shifts = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i slashes = _mm_set1_epi8(0x2f);
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::size_t done = 0;
    while (done + 16 <= symbols && done / 4 * 3 + 16 <= room) {
        const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
        const __m128i high = _mm_and_si128(_mm_srli_epi32(text, 4), slashes);
        const __m128i low = _mm_and_si128(text, slashes);
        const __m128i classes =
            _mm_and_si128(_mm_shuffle_epi8(lowClasses, low), _mm_shuffle_epi8(highClasses, high));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(classes, _mm_setzero_si128())) != 0xffff) {
            break;  // the bytewise loop decodes the rest and finds the bad symbol
        }
        const __m128i shift =
            _mm_shuffle_epi8(shifts, _mm_add_epi8(_mm_cmpeq_epi8(text, slashes), high));
        const __m128i values = _mm_add_epi8(text, shift);
        // Four 6-bit values to one 24-bit group per 32 bits, then the groups' bytes in order.
        const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
        const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done / 4 * 3),
                         _mm_shuffle_epi8(groups, order));
        done += 16;
    }
    return done;
}

bool hasSsse3() {
    static const bool supported = __builtin_cpu_supports("ssse3") != 0;
    return supported;
}
#endif

Bytes decodeSymbols(std::string_view text, const SymbolTable& value) {
    if (text.size() % 4 == 1) {
        invalid();
    }
    const std::size_t whole = text.size() / 4 * 4;
    const std::size_t rest = text.size() - whole;  // 0, 2 or 3 symbols
    Bytes out(whole / 4 * 3 + (rest == 0 ? 0 : rest - 1));
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t start = 0;
#if defined(CORVANE_BASE64_SSSE3)
    if (&value == &kStandardValues && hasSsse3()) {
        start = decodeStandardBlocks(in, whole, out.data(), out.size());
    }
#endif
    std::uint8_t* to = out.data() + start / 4 * 3;
    std::uint32_t bad = 0;
    for (std::size_t i = start; i < whole; i += 4, to += 3) {
        const std::uint32_t a = value[in[i]];
        const std::uint32_t b = value[in[i + 1]];
        const std::uint32_t c = value[in[i + 2]];
        const std::uint32_t d = value[in[i + 3]];
        bad |= a | b | c | d;
        const std::uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
        to[0] = static_cast<std::uint8_t>(group >> 16);
        to[1] = static_cast<std::uint8_t>(group >> 8);
        to[2] = static_cast<std::uint8_t>(group);
    }
    if (rest > 0) {
        const std::uint32_t a = value[in[whole]];
        const std::uint32_t b = value[in[whole + 1]];
        const std::uint32_t c = rest == 3 ? value[in[whole + 2]] : 0;
        bad |= a | b | c;
        const std::uint32_t group = (a << 18) | (b << 12) | (c << 6);
        to[0] = static_cast<std::uint8_t>(group >> 16);
        // Leftover bits of the last symbol must be zero (canonical encoding).
        if (rest == 2) {
            bad |= (group & 0xffff) != 0 ? 0x80 : 0;
        } else {
            to[1] = static_cast<std::uint8_t>(group >> 8);
            bad |= (group & 0xff) != 0 ? 0x80 : 0;
        }
    }
    if ((bad & 0x80) != 0) {
        invalid();
    }
    return out;
}

// Strips complete padding; `required` demands a padded length that is a multiple of four.
std::string_view stripPadding(std::string_view text, bool required) {
    std::size_t padding = 0;
    while (padding < text.size() && padding < 3 && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    if (padding > 2) {
        invalid();
    }
    if (padding > 0 || required) {
        if (text.size() % 4 != 0) {
            invalid();
        }
    }
    const std::string_view symbols = text.substr(0, text.size() - padding);
    // With padding present it must be exactly what the symbol count calls for.
    if (padding > 0 && (4 - symbols.size() % 4) % 4 != padding) {
        invalid();
    }
    return symbols;
}

}  // namespace

std::string toBase64(ByteView bytes) {
    return encode(bytes, kStandard, true);
}

std::string toBase64Url(ByteView bytes) {
    return encode(bytes, kUrlSafe, true);
}

std::string toBase64UrlUnpadded(ByteView bytes) {
    return encode(bytes, kUrlSafe, false);
}

Bytes fromBase64(std::string_view text) {
    return decodeSymbols(stripPadding(text, true), kStandardValues);
}

Bytes fromBase64Url(std::string_view text) {
    return decodeSymbols(stripPadding(text, false), kUrlSafeValues);
}

void appendBase64(std::string& out, ByteView bytes) {
    const std::size_t start = out.size();
    out.resize(start + encodedSize(bytes.size(), true));
    encodeInto(out.data() + start, bytes, kStandard, true);
}

}  // namespace corvane
