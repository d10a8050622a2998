/*
 * Reads passphrases and whole user files and writes user files for the commands, built on the
 * user-file readers and writers and the size cap of each file kind.
 */
#include "cli_files.h"

#include "core/error.h"
#include "core/text.h"

namespace corvane::cli {

SecretBytes readPassphrase(const std::string& path, std::istream& in) {
    const std::size_t cap = sizeCapOf(UserFileKind::passphrase);
    // One byte beyond the cap is kept so an overlong line is caught: reading stops at cap + 1
    // bytes, and then length > cap raises the error.
    SecretBytes line(cap + 1);
    std::size_t length = 0;
    if (path == "-") {
        char c = 0;
        while (length <= cap && in.get(c) && c != '\n') {
            line.data()[length++] = static_cast<std::uint8_t>(c);
        }
    } else {
        Bytes file = readUserFile(path, UserFileKind::passphrase);
        while (length < file.size() && file[length] != '\n') {
            line.data()[length] = file[length];
            ++length;
        }
        // The file copy holds the passphrase too, so it is wiped once the first line is copied
        // out.
        wipeSecret(file);
    }
    if (length > cap) {
        throw ArgumentError("The passphrase is longer than 64 KiB");
    }
    // A trailing carriage return is dropped, so a file with CRLF line ends gives the same
    // passphrase.
    if (length > 0 && line.data()[length - 1] == '\r') {
        --length;
    }
    SecretBytes passphrase(line.view().first(length));
    const std::string_view text = passphraseText(passphrase);
    if (text.find('\0') != std::string_view::npos || !isValidUtf8(text)) {
        throw ArgumentError("The passphrase must be UTF-8 text without NUL characters");
    }
    return passphrase;
}

std::string readFileBytes(const std::string& path, UserFileKind kind) {
    return textOf(readUserFile(path, kind));
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
    writeUserFile(path, bytesOf(bytes));
}

}  // namespace corvane::cli
