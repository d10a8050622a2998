/*
 * Produces the exact text and bytes over which a relying-party directory signature is made. Only
 * object rows are kept, each cut to four members, sorted by id and placed under issuedAt in
 * compact JSON. directorySignedMessage then adds the domain prefix and a zero byte to that text.
 */
#include "scan_login/directory_text.h"

#include <algorithm>
#include <vector>

#include "core/error.h"

namespace corvane {

std::string directoryCanonicalPayload(const Json& issuedAt, const Json& parties) {
    std::vector<Json> rows;
    for (const Json& row : parties) {
        // Rows that are not objects are skipped silently instead of causing an error.
        if (!row.is_object()) {
            continue;
        }
        Json covered = Json::object();
        for (const char* member : {"accountIssuer", "id", "name", "origin"}) {
            const auto it = row.find(member);
            // A missing member becomes null, so its absence is still covered by the signature.
            covered[member] = it == row.end() ? Json(nullptr) : *it;
        }
        // For example, {"id": "3"} fails here, while {"id": 3} passes.
        if (!isJsonInteger(covered["id"])) {
            throw FormatError("Malformed relying-party directory");
        }
        rows.push_back(std::move(covered));
    }
    // A stable sort keeps rows with equal ids in their input order.
    std::stable_sort(rows.begin(), rows.end(), [](const Json& a, const Json& b) {
        return a["id"].get<std::int64_t>() < b["id"].get<std::int64_t>();
    });
    Json payload = Json::object();
    payload["issuedAt"] = issuedAt;
    payload["parties"] = Json(std::move(rows));
    return dumpCompact(payload);
}

Bytes directorySignedMessage(std::string_view canonical) {
    Bytes message = bytesOf(kDirectorySignatureDomain);
    message.push_back(0);
    message.insert(message.end(), canonical.begin(), canonical.end());
    return message;
}

}  // namespace corvane
