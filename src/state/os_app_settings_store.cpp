/*
 * Reads and writes the three settings as separate secure-store entries, one awaited call at a
 * time. Stored text is parsed strictly. Any failure falls back to defaults on load and is dropped
 * on save.
 */
#include "state/os_app_settings_store.h"

#include <charconv>

#include "security/secure_store.h"

namespace corvane {

OsAppSettingsStore::OsAppSettingsStore(std::shared_ptr<SecureStore> secureStore)
    : secureStore_(std::move(secureStore)) {}

bool OsAppSettingsStore::parseSwitch(const std::optional<std::string>& stored) {
    return stored.has_value() && *stored == "1";
}

std::int64_t OsAppSettingsStore::parseSeconds(const std::optional<std::string>& stored) {
    if (!stored.has_value() || stored->empty()) {
        return AppSettings::kDefaultClipboardClearSeconds;
    }
    const std::string& text = *stored;
    // A decimal integer: an optional sign and digits only, within 64 bits.
    std::size_t start = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // A lone sign has no digits, so "-" or "+" gives 30. Otherwise "+45" gives 45, "-5" gives -5
    // and "4a" gives 30.
    if (start == text.size()) {
        return AppSettings::kDefaultClipboardClearSeconds;
    }
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return AppSettings::kDefaultClipboardClearSeconds;
        }
    }
    std::int64_t value = 0;
    // from_chars does not accept a leading '+', so it is skipped; the scan above has already
    // rejected every other non-digit.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    // A value beyond 64 bits makes from_chars fail, which also yields the default.
    if (error != std::errc() || end != text.data() + text.size()) {
        return AppSettings::kDefaultClipboardClearSeconds;
    }
    return value;
}

QCoro::Task<AppSettings> OsAppSettingsStore::load() {
    // The local copy keeps the store alive across the suspensions.
    const std::shared_ptr<SecureStore> store = secureStore_;
    AppSettings settings;
    settings.hydrated = true;
    try {
        QCoro::Task<std::optional<std::string>> reading = store->read(kHideCodesKey);
        const std::optional<std::string> hideCodes = co_await std::move(reading);
        reading = store->read(kLockOnBackgroundKey);
        const std::optional<std::string> lock = co_await std::move(reading);
        reading = store->read(kClipboardClearSecondsKey);
        const std::optional<std::string> seconds = co_await std::move(reading);
        settings.hideCodes = parseSwitch(hideCodes);
        settings.lockOnBackground = parseSwitch(lock);
        settings.clipboardClearSeconds = parseSeconds(seconds);
    } catch (...) {
        settings = AppSettings{};
        settings.hydrated = true;
    }
    co_return settings;
}

QCoro::Task<> OsAppSettingsStore::save(AppSettings settings) {
    const std::shared_ptr<SecureStore> store = secureStore_;
    // A failed write leaves the earlier entries written and skips the later ones.
    try {
        QCoro::Task<> writing = store->write(kHideCodesKey, settings.hideCodes ? "1" : "0");
        co_await std::move(writing);
        writing = store->write(kLockOnBackgroundKey, settings.lockOnBackground ? "1" : "0");
        co_await std::move(writing);
        writing =
            store->write(kClipboardClearSecondsKey, std::to_string(settings.clipboardClearSeconds));
        co_await std::move(writing);
    } catch (...) {
        // The change stays in memory only.
    }
}

}  // namespace corvane
