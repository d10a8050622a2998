#pragma once

#include <cstdint>
#include <optional>

namespace corvane {

// The user's settings. An immutable value: changes build a new one with `copyWith`.
struct AppSettings {
    // Seconds a copied code or password stays on the clipboard unless the store says otherwise.
    static constexpr std::int64_t kDefaultClipboardClearSeconds = 30;

    bool hideCodes = false;         // codes show as hidden until revealed
    bool lockOnBackground = false;  // lock the app when it leaves the foreground
    std::int64_t clipboardClearSeconds = kDefaultClipboardClearSeconds;  // clipboard clearing
    bool hydrated = false;  // true once the stored settings were loaded or a setting changed

    // A copy with the given fields replaced; the clipboard seconds are always carried over.
    AppSettings copyWith(std::optional<bool> hideCodes = std::nullopt,
                         std::optional<bool> lockOnBackground = std::nullopt,
                         std::optional<bool> hydrated = std::nullopt) const {
        AppSettings copy = *this;
        copy.hideCodes = hideCodes.value_or(this->hideCodes);
        copy.lockOnBackground = lockOnBackground.value_or(this->lockOnBackground);
        copy.hydrated = hydrated.value_or(this->hydrated);
        return copy;
    }

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

}  // namespace corvane
