// The text helpers that need no Unicode tables: ASCII case and UTF-8 validation.
#include "core/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane {

// Only a–z change; every byte of a UTF-8 multibyte sequence is 0x80 or above and is left as is, so
// UTF-8 input stays well-formed.
std::string toUpperAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
    return out;
}

std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        // Runs of ASCII, the bulk of most texts, are passed over many bytes to a step.
#if defined(__SSE2__)
        while (i + 32 <= n) {
            const __m128i first =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
            const __m128i second =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i + 16));
            // movemask gathers the top bit of each of the 32 bytes; any set bit means a non-ASCII
            // byte somewhere, so the scalar paths below take over from i.
            if (_mm_movemask_epi8(_mm_or_si128(first, second)) != 0) {
                break;
            }
            i += 32;
        }
#endif
        while (i + 8 <= n) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + i, sizeof word);
            // Tests the top bit of all eight bytes at once; memcpy reads the word with no
            // alignment demand.
            if ((word & 0x8080808080808080u) != 0) {
                break;
            }
            i += 8;
        }
        if (i >= n) {
            break;
        }
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        std::uint32_t code = 0;
        std::uint32_t minimum = 0;
        // The lead byte fixes how many continuation bytes follow and the smallest code point that
        // length may encode; continuation bytes (10xxxxxx) and bytes F8–FF as leads fall to the
        // refusing branch.
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
            minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
            minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        // The sequence needs `extra` more bytes after i; e.g. n 2, i 0 and a three-byte lead give
        // 2 >= 2, a truncated sequence.
        if (i + static_cast<std::size_t>(extra) >= n) {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (cc & 0x3F);
        }
        // Refuses overlongs (C0 80 decodes to 0, below 0x80), UTF-16 surrogates (ED A0 80 is
        // 0xD800) and values above U+10FFFF (F4 90 80 80 is 0x110000).
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

}  // namespace corvane
