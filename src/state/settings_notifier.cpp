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
    AppSettings loaded = AppSettings{}.copyWith(std::nullopt, std::nullopt, true);
    try {
        loaded = co_await store->load();
        loaded.hydrated = true;
    } catch (...) {
        // A store that cannot be read leaves the defaults, now counted as loaded.
    }
    if (!self) {
        co_return;
    }
    loadFinished_ = true;
    if (!changedByUser_) {
        publish(loaded);
    }
}

QCoro::Task<> SettingsNotifier::setHideCodes(bool value) {
    changedByUser_ = true;
    publish(value_.copyWith(value, std::nullopt, true));
    if (!value) {
        codeReveal_.hide();
    }
    co_await persist();
}

QCoro::Task<> SettingsNotifier::setLockOnBackground(bool value) {
    changedByUser_ = true;
    publish(value_.copyWith(std::nullopt, value, true));
    co_await persist();
}

QCoro::Task<> SettingsNotifier::persist() {
    const QPointer<SettingsNotifier> self(this);
    const std::shared_ptr<AppSettingsStore> store = store_;
    CommitQueue::Turn turn = co_await saves_.acquire();
    if (!self) {
        co_return;
    }
    try {
        co_await store->save(value_);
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
