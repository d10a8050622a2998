/*
 * Gives Unicode case mapping, trimming, UTF-16 length and ordering by decoding UTF-8 into a
 * QString, applying Qt's operation and encoding the result back to UTF-8.
 */
#include "core/text.h"

#include <QString>

#include <algorithm>

namespace corvane {
namespace {

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toStd(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

}  // namespace

std::string toLowerUnicode(std::string_view utf8) {
    return toStd(fromUtf8(utf8).toLower());
}

std::string toUpperUnicode(std::string_view utf8) {
    const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Text made only of bytes below 0x80 upper-cases the same byte by byte, so it skips the
    // QString round trip.
    return ascii ? toUpperAscii(utf8) : toStd(fromUtf8(utf8).toUpper());
}

std::string trimmed(std::string_view utf8) {
    return toStd(fromUtf8(utf8).trimmed());
}

// Counts UTF-16 code units: "é" gives 1, a character beyond U+FFFF gives 2.
std::size_t utf16Length(std::string_view utf8) {
    return static_cast<std::size_t>(fromUtf8(utf8).size());
}

int compareUtf16(std::string_view a, std::string_view b) {
    // QString::compare with case sensitivity orders by UTF-16 code units.
    const int result = QString::compare(fromUtf8(a), fromUtf8(b), Qt::CaseSensitive);
    // Collapses QString's result to exactly -1, 0 or 1.
    return (result > 0) - (result < 0);
}

}  // namespace corvane
