#include "state/settings_notifier.h"

#include <QPointer>

#include "state/code_reveal_notifier.h"

namespace corvane {

SettingsNotifier::SettingsNotifier(std::shared_ptr<AppSettingsStore> store,
                                   CodeRevealNotifier& codeReveal)
    : store_(std::move(store)), codeReveal_(codeReveal) {
    loadStored();
}

SettingsNotifier::~SettingsNotifier() = default;

QCoro::Task<> SettingsNotifier::loadStored() {
    const QPointer<SettingsNotifier> self(this);
    const std::shared_ptr<AppSettingsStore> store = store_;
    // Writes wait for the load, so a change made meanwhile never overwrites stored settings
    // that have not been read yet.
    CommitQueue::Acquire acquiring = saves_.acquire();
    CommitQueue::Turn turn = co_await acquiring;
    AppSettings loaded = AppSettings{}.copyWith(std::nullopt, std::nullopt, true);
    try {
        QCoro::Task<AppSettings> loading = store->load();
        loaded = co_await std::move(loading);
        loaded.hydrated = true;
    } catch (...) {
        // A store that cannot be read leaves the defaults, now counted as loaded.
    }
    if (!self) {
        co_return;
    }
    loadFinished_ = true;
    // A switch the user changed before the load completed keeps the user's value; everything
    // else comes from the store.
    if (hideCodesChanged_) {
        loaded.hideCodes = value_.hideCodes;
    }
    if (lockOnBackgroundChanged_) {
        loaded.lockOnBackground = value_.lockOnBackground;
    }
    publish(loaded);
}

QCoro::Task<> SettingsNotifier::setHideCodes(bool value) {
    hideCodesChanged_ = true;
    publish(value_.copyWith(value, std::nullopt, true));
    if (!value) {
        codeReveal_.hide();
    }
    QCoro::Task<> saving = persist();
    co_await std::move(saving);
}

QCoro::Task<> SettingsNotifier::setLockOnBackground(bool value) {
    lockOnBackgroundChanged_ = true;
    publish(value_.copyWith(std::nullopt, value, true));
    QCoro::Task<> saving = persist();
    co_await std::move(saving);
}

QCoro::Task<> SettingsNotifier::persist() {
    const QPointer<SettingsNotifier> self(this);
    const std::shared_ptr<AppSettingsStore> store = store_;
    CommitQueue::Acquire acquiring = saves_.acquire();
    CommitQueue::Turn turn = co_await acquiring;
    if (!self) {
        co_return;
    }
    try {
        QCoro::Task<> saving = store->save(value_);
        co_await std::move(saving);
    } catch (...) {
        // The change stays in memory only.
    }
}

void SettingsNotifier::publish(AppSettings settings) {
    if (settings == value_) {
        return;
    }
    value_ = settings;
    emit changed();
}

}  // namespace corvane
