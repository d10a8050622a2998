// Reading arbitrary text as the backup service's answer: a FormatError or a TypeError, or an
// envelope that reads back the same from a body written out of it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "security/base64.h"
#include "security/cloud_backup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const corvane::BackupEnvelope envelope = corvane::CorvaneBackupHttpApi::parseEnvelope(text);
        corvane::Json body = corvane::Json::object();
        body["encryptedBlob"] = corvane::toBase64(envelope.blob);
        body["revision"] = envelope.revision;
        const corvane::BackupEnvelope again =
            corvane::CorvaneBackupHttpApi::parseEnvelope(corvane::dumpCompact(body));
        if (again.blob != envelope.blob || again.revision != envelope.revision ||
            again.createdAt.has_value()) {
            __builtin_trap();
        }
    } catch (const corvane::FormatError&) {
    } catch (const corvane::TypeError&) {
    }
    return 0;
}
