#pragma once

// The SHA-1 compression function (FIPS 180-4 section 6.1.2) two ways: portable C++ and, where
// the processor has them, the x86 SHA instructions. Sha1 picks one; tests hold the two together.

#include <array>
#include <cstdint>

namespace corvane::sha1_blocks {

using State = std::array<std::uint32_t, 5>;  // H0 … H4

// Mixes one 64-byte block into the state, in portable C++.
void compressPortable(State& state, const std::uint8_t* block);
// Whether compressWithShaInstructions runs here (x86 with SHA, SSSE3 and SSE4.1).
bool shaInstructionsAvailable();
// Mixes one 64-byte block into the state with the SHA instructions; only when available.
void compressWithShaInstructions(State& state, const std::uint8_t* block);
// The fastest of the two that runs here.
void compress(State& state, const std::uint8_t* block);

}  // namespace corvane::sha1_blocks
