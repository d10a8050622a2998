/*
 * Computes RFC 6238 codes and converts secrets between Base32 text and bytes. generate turns the
 * instant into a step counter, writes it as an 8-byte big-endian message, uses the decoded Base32
 * secret as the HMAC key, truncates the MAC to a 31-bit number and renders it in decimal.
 * decodeBase32 and normalizeSecret share upperCaseTowardAscii for text outside ASCII. The
 * remaining-time functions use floorMod so instants before the epoch still land inside a step.
 */
#include "core/totp.h"

#include <algorithm>
#include <array>

#include "core/ascii_upper_case.h"
#include "core/crypto_basics.h"
#include "core/error.h"

namespace corvane {
namespace {

constexpr std::string_view kBase32Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
// The longest code we pad to; a larger digit count could only come from a damaged vault.
constexpr std::int64_t kMaxDigits = 64;

int base32Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= '2' && c <= '7') {
        return c - '2' + 26;
    }
    return -1;
}

bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

HashFunction hashOf(TotpAlgorithm algorithm) {
    switch (algorithm) {
        case TotpAlgorithm::sha1:
            return HashFunction::sha1;
        case TotpAlgorithm::sha256:
            return HashFunction::sha256;
        case TotpAlgorithm::sha512:
            return HashFunction::sha512;
    }
    // Reached only for a value outside the three enumerators; it falls back to SHA-1.
    return HashFunction::sha1;
}

// A remainder that is never negative for a positive modulus: floorMod(-1, 30) is 29, where % alone
// gives -1.
std::int64_t floorMod(std::int64_t value, std::int64_t modulus) {
    const std::int64_t r = value % modulus;
    return r < 0 ? r + modulus : r;
}

}  // namespace

std::int64_t Totp::counterAt(std::int64_t period, Instant instant) {
    if (period == 0) {
        throw DivisionByZeroError();
    }
    return epochSeconds(instant) / period;
}

std::string Totp::generate(const AuthAccount& account, Instant instant) {
    const std::int64_t counter = counterAt(account.period, instant);
    if (account.digits > kMaxDigits) {
        throw ArgumentError("Unsupported number of digits: " + std::to_string(account.digits));
    }

    std::array<std::uint8_t, 8> message{};
    // The counter goes big-endian into eight bytes through its unsigned form; counter 1 becomes
    // seven zero bytes then 01.
    auto unsignedCounter = static_cast<std::uint64_t>(counter);
    for (int i = 7; i >= 0; --i) {
        message[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(unsignedCounter & 0xff);
        unsignedCounter >>= 8;
    }

    const Bytes key = decodeBase32(account.secret);
    std::array<std::uint8_t, 64> mac{};
    // The buffer fits the longest digest, 64 bytes for SHA-512; macLength tells how many are used.
    const std::size_t macLength = hmacInto(hashOf(account.algorithm), key, message, mac);

    // Dynamic truncation: the low four bits of the last MAC byte pick where four bytes are read,
    // and the top bit of the first is cleared; e.g. a last byte of 0x5a reads mac[10] to mac[13].
    const std::size_t offset = mac[macLength - 1] & 0x0f;
    const std::uint32_t number = (static_cast<std::uint32_t>(mac[offset] & 0x7f) << 24) |
                                 (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                                 (static_cast<std::uint32_t>(mac[offset + 2]) << 8) |
                                 static_cast<std::uint32_t>(mac[offset + 3]);
    // Eight digits reduce modulo 10^8; every other count reduces modulo 10^6.
    const std::uint32_t modulus = account.digits == 8 ? 100000000u : 1000000u;
    std::string code = std::to_string(number % modulus);
    // Left-pads with zeros, so 42 with six digits renders as 000042.
    if (account.digits > 0 && code.size() < static_cast<std::size_t>(account.digits)) {
        code.insert(0, static_cast<std::size_t>(account.digits) - code.size(), '0');
    }
    return code;
}

std::string Totp::normalizeSecret(std::string_view typed) {
    // Characters that cannot be Base32 become "!", which the check below refuses.
    std::string normalized = upperCaseTowardAscii(typed, '!', /*dropWhiteSpace=*/true);
    std::erase_if(normalized, [](char c) { return c == '=' || c == '-'; });
    // Decoded only for its FormatError; the bytes are dropped.
    decodeBase32(normalized);
    return normalized;
}

Bytes Totp::decodeBase32(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            // Unicode case mapping and white space need the slow path; the result is re-checked
            // against the ASCII alphabet there.
            return decodeBase32(upperCaseTowardAscii(text, '!', /*dropWhiteSpace=*/true));
        }
    }
    Bytes out;
    out.reserve(text.size() * 5 / 8 + 1);
    std::uint32_t accumulator = 0;
    int pending = 0;
    bool any = false;
    for (char raw : text) {
        if (isAsciiSpace(raw) || raw == '-' || raw == '=') {
            continue;
        }
        const char c = (raw >= 'a' && raw <= 'z') ? static_cast<char>(raw - 32) : raw;
        const int value = base32Value(c);
        if (value < 0) {
            throw FormatError("Secret must be RFC4648 Base32");
        }
        any = true;
        // A 16-bit mask is enough: at most 12 bits are pending here, 7 left over plus 5 new.
        accumulator = ((accumulator << 5) | static_cast<std::uint32_t>(value)) & 0xffffu;
        pending += 5;
        // Each full byte comes from the top of the pending bits; e.g. two characters give 10 bits,
        // one byte out and 2 pending, which are dropped if nothing follows.
        if (pending >= 8) {
            pending -= 8;
            out.push_back(static_cast<std::uint8_t>((accumulator >> pending) & 0xff));
        }
    }
    if (!any) {
        throw FormatError("Secret must be RFC4648 Base32");
    }
    return out;
}

std::string Totp::encodeBase32(ByteView bytes) {
    if (bytes.empty()) {
        throw FormatError("Secret must not be empty");
    }
    std::string out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    std::uint32_t accumulator = 0;
    int pending = 0;
    for (std::uint8_t byte : bytes) {
        accumulator = ((accumulator << 8) | byte) & 0xffffu;
        pending += 8;
        while (pending >= 5) {
            pending -= 5;
            out.push_back(kBase32Alphabet[(accumulator >> pending) & 0x1f]);
        }
    }
    // Leftover bits are shifted to the top of a final character and zero-filled: one byte gives
    // one full character and 3 bits padded into a second.
    if (pending > 0) {
        out.push_back(kBase32Alphabet[(accumulator << (5 - pending)) & 0x1f]);
    }
    return out;
}

std::int64_t Totp::remainingSeconds(const AuthAccount& account, std::optional<Instant> at) {
    return remainingSecondsInPeriod(account.period, at);
}

std::int64_t Totp::remainingSecondsInPeriod(std::int64_t period, std::optional<Instant> at) {
    if (period < 1) {
        return 0;
    }
    const std::int64_t seconds = epochSeconds(at.value_or(SystemClock::instance().now()));
    return period - floorMod(seconds, period);
}

double Totp::remainingFraction(std::int64_t period) {
    return remainingFractionAt(period, SystemClock::instance().now());
}

double Totp::remainingFractionAt(std::int64_t period, Instant at) {
    if (period < 1) {
        return 0.0;
    }
    // Works in milliseconds: period 30 and 12,345 ms into the step give (30000 − 12345) / 30000,
    // about 0.59.
    const std::int64_t q = period * 1000;
    const std::int64_t m = epochMilliseconds(at);
    const double fraction = static_cast<double>(q - floorMod(m, q)) / static_cast<double>(q);
    return std::clamp(fraction, 0.0, 1.0);
}

}  // namespace corvane
