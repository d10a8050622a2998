#include "security/base64.h"

#include <array>

#include "core/error.h"

namespace corvane {
namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(ByteView bytes, std::string_view alphabet, bool pad) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += alphabet[(group >> 6) & 63];
        out += alphabet[group & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        if (pad) {
            out += "==";
        }
    } else if (rest == 2) {
        const std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += alphabet[(group >> 6) & 63];
        if (pad) {
            out += '=';
        }
    }
    return out;
}

[[noreturn]] void invalid() {
    throw FormatError("Invalid Base64 text");
}

// Decodes unpadded symbols (length mod 4 must not be 1).
Bytes decodeSymbols(std::string_view text, std::string_view alphabet) {
    std::array<int, 256> value{};
    value.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        value[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    }
    if (text.size() % 4 == 1) {
        invalid();
    }
    Bytes out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const int v = value[static_cast<unsigned char>(c)];
        if (v < 0) {
            invalid();
        }
        buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    // Leftover bits of the last symbol must be zero (canonical encoding).
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) {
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
    return decodeSymbols(stripPadding(text, true), kStandard);
}

Bytes fromBase64Url(std::string_view text) {
    return decodeSymbols(stripPadding(text, false), kUrlSafe);
}

}  // namespace corvane
