// corvane-cli export open FILE --passphrase-file PATH
// corvane-cli export seal VAULT_JSON --passphrase-file PATH -o OUT
#include <ostream>

#include "cli.h"
#include "cli_files.h"
#include "core/error.h"
#include "core/json.h"
#include "core/vault_contents.h"
#include "security/encrypted_export.h"

namespace corvane::cli {
namespace {

// A view over the string's own bytes with no copy, valid only while that string lives.
ByteView viewOf(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

int runOpen(const Arguments& args, Streams& streams) {
    // Positional word 0 is the action itself, so two positional words are allowed and the file is
    // at index 1.
    args.expectAtMost(2);
    const std::string file = args.positional(1, "export file");
    const SecretBytes passphrase =
        readPassphrase(args.requireOption("passphrase-file"), streams.in);
    const std::string bytes = readFileBytes(file);
    const VaultContents contents =
        EncryptedExport::openContentsBlocking(viewOf(bytes), passphraseText(passphrase));
    streams.out << contents.toJsonText() << "\n";
    return kSuccess;
}

int runSeal(const Arguments& args, Streams& streams) {
    args.expectAtMost(2);
    const std::string vaultJson = args.positional(1, "vault JSON file");
    const std::string output = args.requireOption("o");
    const SecretBytes passphrase =
        readPassphrase(args.requireOption("passphrase-file"), streams.in);
    // Runs before the vault file is read or parsed, so the passphrase is judged first.
    EncryptedExport::checkPassphrase(passphraseText(passphrase));
    const VaultContents contents = VaultContents::fromJsonText(readFileBytes(vaultJson));
    const Bytes sealed =
        EncryptedExport::sealContentsBlocking(contents, passphraseText(passphrase));
    // The sealed bytes go out through the owner-only, crash-safe user-file writer.
    writeFileBytes(output, textOf(sealed));
    return kSuccess;
}

int runExport(const std::vector<std::string>& words, Streams& streams) {
    // One Arguments serves both actions, so open also accepts -o and ignores it. A passphrase-file
    // of "-" reads the passphrase from the input stream.
    const Arguments args(words, {"passphrase-file", "o"}, {});
    const std::string& action = args.positional(0, "export action (open or seal)");
    if (action == "open") {
        return runOpen(args, streams);
    }
    if (action == "seal") {
        return runSeal(args, streams);
    }
    throw ArgumentError("Unknown export action " + action + " (open or seal)");
}

}  // namespace

CommandEntry exportCommand() {
    return {"export", usageOf("export"), runExport};
}

}  // namespace corvane::cli
