/*
 * Converts a device-link snapshot to and from its versioned JSON form and merges its accounts and
 * logins into a local vault. decode checks the version, the format tag and the two required lists
 * before building anything, while sign-in keys and backup are read only when present and
 * well-typed. Merging runs one generic routine per list, matching entries first by id and then by
 * a normalized identity key.
 */
#include "device_link/device_link_snapshot.h"

#include <string>
#include <unordered_map>

#include "core/error.h"
#include "core/text.h"

namespace corvane {
namespace {

constexpr const char* kFormat = "CorvaneDeviceLink1";

// Trimming and Unicode lower-casing make " GitHub" and "github" the same identity part.
std::string identityPart(const std::string& text) {
    return toLowerUnicode(trimmed(text));
}

std::string identityKey(const AuthAccount& account) {
    // The NUL separator keeps issuer "ab" with label "c" apart from issuer "a" with label "bc".
    return identityPart(account.issuer) + '\0' + identityPart(account.label);
}

std::string identityKey(const LoginItem& login) {
    return identityPart(login.title) + '\0' + identityPart(login.username) + '\0' +
           identityPart(login.url);
}

// Merges one list: an insertion-ordered table by id gives the result order, and a table from
// identity key to the id that last claimed it lets an incoming entry displace a local one with
// another id. Identity entries are only ever overwritten, never removed.
template <typename Entry>
std::vector<Entry> mergeEntries(const std::vector<Entry>& local,
                                const std::vector<Entry>& incoming) {
    // Slots keep first-seen order; a displaced entry leaves an empty slot rather than shifting the
    // others.
    std::vector<std::optional<Entry>> slots;
    std::unordered_map<std::string, std::size_t> slotOfId;
    std::unordered_map<std::string, std::string> idOfIdentity;

    const auto put = [&](const Entry& entry) {
        if (const auto found = slotOfId.find(entry.id); found != slotOfId.end()) {
            slots[found->second] = entry;
        } else {
            slotOfId.emplace(entry.id, slots.size());
            slots.emplace_back(entry);
        }
    };

    for (const Entry& entry : local) {
        put(entry);
    }
    // Filled only after all local entries are placed; when two local entries share an identity,
    // the later one's id is recorded.
    for (const Entry& entry : local) {
        idOfIdentity[identityKey(entry)] = entry.id;
    }
    for (const Entry& entry : incoming) {
        const std::string key = identityKey(entry);
        // Worked case: local [A id1 "GitHub"/"bob", B id2] and incoming [C id3 "github "/"Bob"];
        // C's key claims id1, so A's slot is emptied and C appended, giving [B, C].
        if (const auto claimed = idOfIdentity.find(key);
            claimed != idOfIdentity.end() && claimed->second != entry.id) {
            // The claimed id may already have lost its slot to an earlier displacement, so the
            // lookup guards the reset.
            if (const auto slot = slotOfId.find(claimed->second); slot != slotOfId.end()) {
                slots[slot->second].reset();
                slotOfId.erase(slot);
            }
        }
        // If the incoming id is already present, locally or earlier in the incoming list, put
        // overwrites that slot in place instead of appending.
        put(entry);
        idOfIdentity[key] = entry.id;
    }

    std::vector<Entry> merged;
    // slotOfId counts exactly the filled slots, since each reset also erases its id.
    merged.reserve(slotOfId.size());
    for (auto& slot : slots) {
        if (slot) {
            merged.push_back(std::move(*slot));
        }
    }
    return merged;
}

}  // namespace

Json DeviceLinkSnapshot::toJson() const {
    Json object = Json::object();
    object["v"] = 1;
    object["format"] = kFormat;
    Json accountList = Json::array();
    for (const AuthAccount& account : accounts) {
        accountList.push_back(account.toJson());
    }
    object["accounts"] = std::move(accountList);
    Json loginList = Json::array();
    for (const LoginItem& login : logins) {
        loginList.push_back(login.toJson());
    }
    object["logins"] = std::move(loginList);
    Json keyList = Json::array();
    for (const ScanLoginCredential& credential : scanLoginKeys) {
        keyList.push_back(credential.toJson());
    }
    object["scanLoginKeys"] = std::move(keyList);
    // Without credentials the key is left out entirely, which decode reads back as no backup.
    if (backup) {
        object["backup"] = Json{{"vaultId", backup->vaultId}, {"token", backup->token}};
    }
    return object;
}

Bytes DeviceLinkSnapshot::encode() const {
    return bytesOf(dumpCompact(toJson()));
}

DeviceLinkSnapshot DeviceLinkSnapshot::decode(ByteView bytes) {
    const std::string text = textOf(bytes);
    if (!isValidUtf8(text)) {
        throw FormatError("Text is not valid UTF-8");
    }
    const Json object = parseJson(text);
    if (!object.is_object()) {
        throw FormatError("Invalid Corvane device-link snapshot");
    }
    const auto version = object.find("v");
    if (version == object.end() || !version->is_number() || *version != 1) {
        throw FormatError("Unsupported Corvane device-link snapshot");
    }
    const auto format = object.find("format");
    if (format == object.end() || !format->is_string() || *format != kFormat) {
        throw FormatError("Unsupported Corvane device-link snapshot");
    }
    const auto accountList = object.find("accounts");
    const auto loginList = object.find("logins");
    if (accountList == object.end() || !accountList->is_array() || loginList == object.end() ||
        !loginList->is_array()) {
        throw FormatError("Invalid Corvane device-link snapshot");
    }

    DeviceLinkSnapshot snapshot;
    // An absent or non-array key list leaves the list empty instead of failing; likewise a backup
    // whose two fields are not both strings is silently dropped.
    if (const auto keyList = object.find("scanLoginKeys");
        keyList != object.end() && keyList->is_array()) {
        snapshot.scanLoginKeys.reserve(keyList->size());
        for (const Json& element : *keyList) {
            snapshot.scanLoginKeys.push_back(
                ScanLoginCredential::fromJson(requireObject(element, "Scan-login credential")));
        }
    }
    if (const auto backup = object.find("backup"); backup != object.end() && backup->is_object()) {
        const auto vaultId = backup->find("vaultId");
        const auto token = backup->find("token");
        if (vaultId != backup->end() && vaultId->is_string() && token != backup->end() &&
            token->is_string()) {
            snapshot.backup =
                BackupCredentials{vaultId->get<std::string>(), token->get<std::string>()};
        }
    }
    // An entry that throws here aborts the whole decode, so no partial snapshot is ever returned.
    snapshot.accounts.reserve(accountList->size());
    for (const Json& element : *accountList) {
        snapshot.accounts.push_back(AuthAccount::fromJson(element));
    }
    snapshot.logins.reserve(loginList->size());
    for (const Json& element : *loginList) {
        snapshot.logins.push_back(LoginItem::fromJson(requireObject(element, "Login")));
    }
    return snapshot;
}

VaultContents DeviceLinkSnapshot::mergedVault(const VaultContents& local) const {
    VaultContents merged;
    // Only accounts and logins come from this merge; the snapshot's sign-in keys and backup play
    // no part in it.
    merged.accounts = mergeEntries(local.accounts, accounts);
    merged.logins = mergeEntries(local.logins, logins);
    return merged;
}

}  // namespace corvane
