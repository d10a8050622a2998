#include "security/secret_service_prefetch.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "security/base64.h"

#if defined(CORVANE_HAVE_LIBSECRET)
#include <dlfcn.h>
// GLib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")
#endif

namespace corvane {

// What the read learnt, by entry.
using Entries = std::map<std::string, SecretServicePrefetch::Entry>;

struct SecretServicePrefetch::State {
    std::mutex lock;
    Entries entries;  // guarded by `lock`; an entry goes once handed out or dropped
    std::vector<std::string> dropped;  // guarded by `lock`: not kept when the read ends
    QPromise<void> done;               // finished when the read has ended
};

namespace {

#if defined(CORVANE_HAVE_LIBSECRET)

// The client library's functions, looked up in it once it is loaded: the program does not link
// it (the keychain loads it only when it is there).
struct SecretServiceClient {
    decltype(&secret_service_get_sync) getService = nullptr;
    decltype(&secret_service_search_sync) search = nullptr;
    decltype(&secret_item_get_locked) isLocked = nullptr;
    decltype(&secret_item_get_attributes) attributesOf = nullptr;
    decltype(&secret_item_get_secret) secretOf = nullptr;
    decltype(&secret_item_load_secrets_sync) loadSecrets = nullptr;
    decltype(&secret_value_get) bytesOf = nullptr;
    decltype(&secret_value_unref) releaseValue = nullptr;
    decltype(&g_hash_table_new) newTable = nullptr;
    decltype(&g_hash_table_insert) insert = nullptr;
    decltype(&g_hash_table_lookup) lookup = nullptr;
    decltype(&g_hash_table_unref) releaseTable = nullptr;
    decltype(&g_str_hash) stringHash = nullptr;
    decltype(&g_str_equal) stringsEqual = nullptr;
    decltype(&g_list_prepend) prepend = nullptr;
    decltype(&g_list_free) releaseNodes = nullptr;
    decltype(&g_list_free_full) releaseList = nullptr;
    decltype(&g_object_unref) releaseObject = nullptr;
    decltype(&g_error_free) releaseError = nullptr;

    // Loads the library (kept for the life of the process, as the keychain keeps its own
    // handle) and looks its functions up; false when anything is missing.
    bool load() {
        void* library = dlopen("libsecret-1.so.0", RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr) {
            return false;
        }
        const auto find = [library](auto& function, const char* name) {
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            return function != nullptr;
        };
        return find(getService, "secret_service_get_sync") &&
               find(search, "secret_service_search_sync") &&
               find(isLocked, "secret_item_get_locked") &&
               find(attributesOf, "secret_item_get_attributes") &&
               find(secretOf, "secret_item_get_secret") &&
               find(loadSecrets, "secret_item_load_secrets_sync") &&
               find(bytesOf, "secret_value_get") && find(releaseValue, "secret_value_unref") &&
               find(newTable, "g_hash_table_new") && find(insert, "g_hash_table_insert") &&
               find(lookup, "g_hash_table_lookup") && find(releaseTable, "g_hash_table_unref") &&
               find(stringHash, "g_str_hash") && find(stringsEqual, "g_str_equal") &&
               find(releaseList, "g_list_free_full") && find(prepend, "g_list_prepend") &&
               find(releaseNodes, "g_list_free") && find(releaseObject, "g_object_unref") &&
               find(releaseError, "g_error_free");
    }
};

// The attributes the keychain files its entries under (the schema's name is not matched, as the
// keychain does not match it either).
const SecretSchema& keychainSchema() {
    static const SecretSchema schema = {"org.qt.keychain",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"type", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return schema;
}

// The binary value the unlocked `item` holds in Base64 under the type "base64", once its secret
// is loaded; none when it holds anything else.
std::optional<SecretBytes> binaryValueOf(const SecretServiceClient& client, SecretItem* item) {
    GHashTable* attributes = client.attributesOf(item);
    const auto* type = static_cast<const char*>(client.lookup(attributes, "type"));
    const bool base64 = type != nullptr && std::string_view(type) == "base64";
    client.releaseTable(attributes);
    SecretValue* secret = base64 && !client.isLocked(item) ? client.secretOf(item) : nullptr;
    if (secret == nullptr) {
        return std::nullopt;
    }
    std::optional<SecretBytes> value;
    gsize length = 0;
    const gchar* text = client.bytesOf(secret, &length);
    try {
        Bytes decoded = fromBase64(std::string_view(text, length));
        value = SecretBytes(decoded);
        wipeSecret(decoded);
    } catch (const std::exception&) {
        value.reset();  // not what the keychain writes: left to the keychain
    }
    client.releaseValue(secret);
    return value;
}

// The items of `service` in `found` by the entry (attribute "user") each is filed under, for the
// entries in `keys`.
std::map<std::string, std::vector<SecretItem*>> itemsByEntry(const SecretServiceClient& client,
                                                             GList* found,
                                                             const std::vector<std::string>& keys) {
    std::map<std::string, std::vector<SecretItem*>> byEntry;
    for (const std::string& key : keys) {
        byEntry[key];
    }
    for (GList* node = found; node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        GHashTable* attributes = client.attributesOf(item);
        const auto* user = static_cast<const char*>(client.lookup(attributes, "user"));
        const auto entry = user != nullptr ? byEntry.find(user) : byEntry.end();
        if (entry != byEntry.end()) {
            entry->second.push_back(item);
        }
        client.releaseTable(attributes);
    }
    return byEntry;
}

// What the Secret Service holds under `keys` of `service` (see the class comment): one search for
// all of the service's items, then one load of the secrets of the entries held unlocked by one
// item each. Never asks for an unlock.
Entries readEntries(const std::string& service, const std::vector<std::string>& keys) {
    Entries entries;
    SecretServiceClient client;
    if (keys.empty() || !client.load()) {
        return entries;
    }
    GError* error = nullptr;
    SecretService* secretService = client.getService(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (secretService == nullptr) {
        if (error != nullptr) {
            client.releaseError(error);
        }
        return entries;
    }
    GHashTable* attributes = client.newTable(client.stringHash, client.stringsEqual);
    client.insert(attributes, const_cast<char*>("server"), const_cast<char*>(service.c_str()));
    // Locked items come back too, without their secrets: their presence still counts.
    GList* found = client.search(secretService, &keychainSchema(), attributes, SECRET_SEARCH_ALL,
                                 nullptr, &error);
    client.releaseTable(attributes);
    if (error == nullptr) {
        const std::map<std::string, std::vector<SecretItem*>> byEntry =
            itemsByEntry(client, found, keys);
        GList* readable = nullptr;
        for (const auto& [key, items] : byEntry) {
            if (items.size() == 1 && !client.isLocked(items.front())) {
                readable = client.prepend(readable, items.front());
            }
        }
        const bool loaded =
            readable == nullptr || client.loadSecrets(readable, nullptr, &error) != FALSE;
        client.releaseNodes(readable);
        const bool anchorHeld = !byEntry.at(keys.front()).empty();
        for (const auto& [key, items] : byEntry) {
            SecretServicePrefetch::Entry entry;
            if (items.empty()) {
                entry.known = anchorHeld;
            } else if (items.size() == 1 && loaded) {
                entry.value = binaryValueOf(client, items.front());
                entry.known = entry.value.has_value();
            }
            entries.emplace(key, std::move(entry));
        }
    }
    if (found != nullptr) {
        client.releaseList(found, client.releaseObject);
    }
    if (error != nullptr) {
        client.releaseError(error);
    }
    client.releaseObject(secretService);
    return entries;
}

#else

Entries readEntries(const std::string& /*service*/, const std::vector<std::string>& /*keys*/) {
    return {};
}

#endif

}  // namespace

SecretServicePrefetch::SecretServicePrefetch(QString service, std::vector<std::string> keys)
    : service_(std::move(service)), keys_(std::move(keys)), state_(std::make_shared<State>()) {
    state_->done.start();
    try {
        std::thread([state = state_, service = service_.toStdString(), keys = keys_] {
            Entries entries;
            try {
                entries = readEntries(service, keys);
            } catch (const std::exception&) {
                entries.clear();  // left to the keychain
            }
            {
                const std::lock_guard<std::mutex> guard(state->lock);
                for (const std::string& key : state->dropped) {
                    entries.erase(key);
                }
                state->entries = std::move(entries);
            }
            state->done.finish();
        }).detach();
    } catch (const std::system_error&) {
        state_->done.finish();  // no thread to read on: the keychain reads it
    }
}

SecretServicePrefetch::~SecretServicePrefetch() {
    const std::lock_guard<std::mutex> guard(state_->lock);
    state_->entries.clear();
    state_->dropped = keys_;
}

bool SecretServicePrefetch::reads(const QString& service, const std::string& key) const {
    return service == service_ && std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

QCoro::Task<> SecretServicePrefetch::ended() {
    QFuture<void> done = state_->done.future();
    co_await done;
}

QCoro::Task<SecretServicePrefetch::Entry> SecretServicePrefetch::take(std::string key) {
    const std::shared_ptr<State> state = state_;
    QFuture<void> done = state->done.future();
    co_await done;
    const std::lock_guard<std::mutex> guard(state->lock);
    Entry entry;
    const auto found = state->entries.find(key);
    if (found != state->entries.end()) {
        entry = std::move(found->second);
        state->entries.erase(found);  // handed out once
    }
    co_return entry;
}

void SecretServicePrefetch::drop(const std::string& key) {
    const std::lock_guard<std::mutex> guard(state_->lock);
    state_->entries.erase(key);
    state_->dropped.push_back(key);
}

}  // namespace corvane
