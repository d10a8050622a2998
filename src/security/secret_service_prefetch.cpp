#include "security/secret_service_prefetch.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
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

struct SecretServicePrefetch::State {
    std::mutex lock;
    std::optional<SecretBytes> value;  // guarded by `lock`; none once handed out or dropped
    bool dropped = false;              // guarded by `lock`: a read still under way is not kept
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
    decltype(&secret_value_get) bytesOf = nullptr;
    decltype(&secret_value_unref) releaseValue = nullptr;
    decltype(&g_hash_table_new) newTable = nullptr;
    decltype(&g_hash_table_insert) insert = nullptr;
    decltype(&g_hash_table_lookup) lookup = nullptr;
    decltype(&g_hash_table_unref) releaseTable = nullptr;
    decltype(&g_str_hash) stringHash = nullptr;
    decltype(&g_str_equal) stringsEqual = nullptr;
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
               find(secretOf, "secret_item_get_secret") && find(bytesOf, "secret_value_get") &&
               find(releaseValue, "secret_value_unref") && find(newTable, "g_hash_table_new") &&
               find(insert, "g_hash_table_insert") && find(lookup, "g_hash_table_lookup") &&
               find(releaseTable, "g_hash_table_unref") && find(stringHash, "g_str_hash") &&
               find(stringsEqual, "g_str_equal") && find(releaseList, "g_list_free_full") &&
               find(releaseObject, "g_object_unref") && find(releaseError, "g_error_free");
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

// The binary value of `key` of `service`, when the service holds exactly one such entry,
// unlocked and in Base64; none otherwise. Never asks for an unlock.
std::optional<SecretBytes> readBinaryEntry(const std::string& service, const std::string& key) {
    SecretServiceClient client;
    if (!client.load()) {
        return std::nullopt;
    }
    GError* error = nullptr;
    SecretService* secretService = client.getService(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (secretService == nullptr) {
        if (error != nullptr) {
            client.releaseError(error);
        }
        return std::nullopt;
    }
    GHashTable* attributes = client.newTable(client.stringHash, client.stringsEqual);
    client.insert(attributes, const_cast<char*>("user"), const_cast<char*>(key.c_str()));
    client.insert(attributes, const_cast<char*>("server"), const_cast<char*>(service.c_str()));
    // Without SECRET_SEARCH_UNLOCK a locked item comes back locked, without its secret.
    GList* items = client.search(
        secretService, &keychainSchema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &error);
    client.releaseTable(attributes);
    std::optional<SecretBytes> value;
    if (items != nullptr && items->next == nullptr) {
        auto* item = static_cast<SecretItem*>(items->data);
        GHashTable* itemAttributes = client.attributesOf(item);
        const auto* type = static_cast<const char*>(client.lookup(itemAttributes, "type"));
        const bool base64 = type != nullptr && std::string_view(type) == "base64";
        client.releaseTable(itemAttributes);
        SecretValue* secret = base64 && !client.isLocked(item) ? client.secretOf(item) : nullptr;
        if (secret != nullptr) {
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
        }
    }
    if (items != nullptr) {
        client.releaseList(items, client.releaseObject);
    }
    if (error != nullptr) {
        client.releaseError(error);
    }
    client.releaseObject(secretService);
    return value;
}

#else

std::optional<SecretBytes> readBinaryEntry(const std::string& /*service*/,
                                           const std::string& /*key*/) {
    return std::nullopt;
}

#endif

}  // namespace

SecretServicePrefetch::SecretServicePrefetch(QString service, std::string key)
    : service_(std::move(service)), key_(std::move(key)), state_(std::make_shared<State>()) {
    state_->done.start();
    try {
        std::thread([state = state_, service = service_.toStdString(), key = key_] {
            std::optional<SecretBytes> value;
            try {
                value = readBinaryEntry(service, key);
            } catch (const std::exception&) {
                value.reset();  // left to the keychain
            }
            {
                const std::lock_guard<std::mutex> guard(state->lock);
                if (!state->dropped) {
                    state->value = std::move(value);
                }
            }
            state->done.finish();
        }).detach();
    } catch (const std::system_error&) {
        state_->done.finish();  // no thread to read on: the keychain reads it
    }
}

SecretServicePrefetch::~SecretServicePrefetch() {
    drop();
}

bool SecretServicePrefetch::reads(const QString& service, const std::string& key) const {
    return service == service_ && key == key_;
}

QCoro::Task<> SecretServicePrefetch::ended() {
    QFuture<void> done = state_->done.future();
    co_await done;
}

QCoro::Task<std::optional<SecretBytes>> SecretServicePrefetch::take() {
    const std::shared_ptr<State> state = state_;
    QFuture<void> done = state->done.future();
    co_await done;
    const std::lock_guard<std::mutex> guard(state->lock);
    std::optional<SecretBytes> value = std::move(state->value);
    state->value.reset();
    state->dropped = true;  // handed out once
    co_return value;
}

void SecretServicePrefetch::drop() {
    const std::lock_guard<std::mutex> guard(state_->lock);
    state_->dropped = true;
    state_->value.reset();
}

}  // namespace corvane
