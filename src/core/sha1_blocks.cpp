#include "core/sha1_blocks.h"

#include <bit>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define CORVANE_SHA1_SHA_INSTRUCTIONS
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace corvane::sha1_blocks {
namespace {

std::uint32_t loadBigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

}  // namespace

void compressPortable(State& state, const std::uint8_t* block) {
    // The message schedule is kept as a ring of 16 words.
    std::array<std::uint32_t, 16> w{};
    for (std::size_t t = 0; t < 16; ++t) {
        w[t] = loadBigEndian32(block + 4 * t);
    }
    std::uint32_t a = state[0];
    std::uint32_t b = state[1];
    std::uint32_t c = state[2];
    std::uint32_t d = state[3];
    std::uint32_t e = state[4];
    // One step: the schedule's word for step t (the block's own words for the first 16), then the
    // five words turn by one. Each quarter of the 80 steps has its own function and constant.
    const auto step = [&](std::size_t t, std::uint32_t f, std::uint32_t k) {
        if (t >= 16) {
            w[t % 16] =
                std::rotl(w[(t - 3) % 16] ^ w[(t - 8) % 16] ^ w[(t - 14) % 16] ^ w[t % 16], 1);
        }
        const std::uint32_t temp = std::rotl(a, 5) + f + e + k + w[t % 16];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = temp;
    };
    for (std::size_t t = 0; t < 20; ++t) {
        step(t, (b & c) | (~b & d), 0x5a827999);  // Ch
    }
    for (std::size_t t = 20; t < 40; ++t) {
        step(t, b ^ c ^ d, 0x6ed9eba1);  // Parity
    }
    for (std::size_t t = 40; t < 60; ++t) {
        step(t, (b & c) | (b & d) | (c & d), 0x8f1bbcdc);  // Maj
    }
    for (std::size_t t = 60; t < 80; ++t) {
        step(t, b ^ c ^ d, 0xca62c1d6);  // Parity
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

#if defined(CORVANE_SHA1_SHA_INSTRUCTIONS)

bool shaInstructionsAvailable() {
    static const bool available = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
            return false;
        }
        const bool ssse3 = (c >> 9) & 1U;
        const bool sse41 = (c >> 19) & 1U;
        if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) {
            return false;
        }
        const bool sha = (b >> 29) & 1U;
        return ssse3 && sse41 && sha;
    }();
    return available;
}

namespace {

// Four rounds with the round function and constant of quarter `quarter` (the instruction takes
// them as an immediate).
__attribute__((target("sha,sse4.1,ssse3"))) __m128i fourRounds(__m128i abcd, __m128i e,
                                                               int quarter) {
    switch (quarter) {
        case 0:
            return _mm_sha1rnds4_epu32(abcd, e, 0);
        case 1:
            return _mm_sha1rnds4_epu32(abcd, e, 1);
        case 2:
            return _mm_sha1rnds4_epu32(abcd, e, 2);
        default:
            return _mm_sha1rnds4_epu32(abcd, e, 3);
    }
}

}  // namespace

__attribute__((target("sha,sse4.1,ssse3"))) void compressWithShaInstructions(
    State& state, const std::uint8_t* block) {
    // Lanes hold words high to low: A B C D in abcd, E in the top lane of e, and the block's
    // words (big-endian in memory) four to a register, the first in the top lane.
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    const __m128i startAbcd =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state.data())), 0x1B);
    const __m128i startE = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    __m128i schedule[4];
    for (int i = 0; i < 4; ++i) {
        schedule[i] = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)), reverse);
    }
    __m128i abcd = startAbcd;
    __m128i before = abcd;  // A B C D before the previous four rounds: their E comes from its A
    __m128i e = _mm_add_epi32(startE, schedule[0]);
    // Unrolled, the group numbers are constants: the register roles and the round function are
    // fixed at compile time.
#pragma GCC unroll 20
    for (int group = 0; group < 20; ++group) {
        __m128i& words = schedule[group % 4];  // the schedule's words 4·group … 4·group + 3
        if (group > 0) {
            e = _mm_sha1nexte_epu32(before, words);
        }
        before = abcd;
        // The words four groups on are built over three groups from those of this one.
        if (group >= 3 && group <= 18) {
            schedule[(group - 3) % 4] = _mm_sha1msg2_epu32(schedule[(group - 3) % 4], words);
        }
        abcd = fourRounds(abcd, e, group / 5);
        if (group >= 1 && group <= 16) {
            schedule[(group - 1) % 4] = _mm_sha1msg1_epu32(schedule[(group - 1) % 4], words);
        }
        if (group >= 2 && group <= 17) {
            schedule[(group - 2) % 4] = _mm_xor_si128(schedule[(group - 2) % 4], words);
        }
    }
    e = _mm_sha1nexte_epu32(before, startE);
    abcd = _mm_add_epi32(abcd, startAbcd);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data()), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}

#else

bool shaInstructionsAvailable() {
    return false;
}

void compressWithShaInstructions(State& state, const std::uint8_t* block) {
    compressPortable(state, block);
}

#endif

void compress(State& state, const std::uint8_t* block) {
    if (shaInstructionsAvailable()) {
        compressWithShaInstructions(state, block);
    } else {
        compressPortable(state, block);
    }
}

}  // namespace corvane::sha1_blocks
