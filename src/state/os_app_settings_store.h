#pragma once

#include <QCoroTask>
#include <memory>
#include <optional>
#include <string>

#include "state/app_settings_store.h"

namespace corvane {

class SecureStore;

// The settings store on the OS secure store, one entry per setting. Switches are stored as "1"
// or "0" and read as true only for exactly "1"; the clipboard seconds are stored in decimal and
// read as 30 when absent or not a decimal integer.
class OsAppSettingsStore final : public AppSettingsStore {
  public:
    // Entry of the hide-codes switch.
    static constexpr const char* kHideCodesKey = "corvane.settings.hide_codes";
    // Entry of the lock-on-background switch.
    static constexpr const char* kLockOnBackgroundKey = "corvane.settings.lock_on_background";
    // Entry of the clipboard clearing delay in seconds.
    static constexpr const char* kClipboardClearSecondsKey =
        "corvane.settings.clipboard_clear_seconds";

    explicit OsAppSettingsStore(std::shared_ptr<SecureStore> secureStore);

    // Reads the three entries; the defaults (hydrated) when reading fails.
    QCoro::Task<AppSettings> load() override;
    // Writes hide codes, lock on background and clipboard seconds in that order; failures are
    // swallowed.
    QCoro::Task<> save(AppSettings settings) override;

    // The stored switch text read as a switch: true only for exactly "1".
    static bool parseSwitch(const std::optional<std::string>& stored);
    // The stored seconds text read as seconds: a decimal integer, else 30.
    static std::int64_t parseSeconds(const std::optional<std::string>& stored);

  private:
    std::shared_ptr<SecureStore> secureStore_;
};

}  // namespace corvane
