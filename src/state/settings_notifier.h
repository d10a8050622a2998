#pragma once

#include <QCoroTask>
#include <memory>

#include "state/app_settings.h"
#include "state/app_settings_store.h"
#include "state/commit_queue.h"
#include "state/notifier.h"

namespace corvane {

class CodeRevealNotifier;

// Owns the user's settings. It starts with the defaults (not hydrated) and loads the stored
// settings in the background; a switch changed before that load completes keeps the user's
// value over the stored one. Every change is published at once and written to the store once
// the load has completed, one write at a time.
class SettingsNotifier : public Notifier {
    Q_OBJECT
  public:
    // Starts loading from `store`; `codeReveal` (which must outlive the notifier) is told to
    // hide when codes stop being hidden.
    SettingsNotifier(std::shared_ptr<AppSettingsStore> store, CodeRevealNotifier& codeReveal);
    ~SettingsNotifier() override;

    const AppSettings& value() const { return value_; }
    // True once the first load from the store has completed (whether or not it was used).
    bool loadFinished() const { return loadFinished_; }
    // Publishes the new hide-codes switch (hydrated), clears a reveal when it is off, then
    // stores the settings; completes once they are stored (or the store gave up).
    QCoro::Task<> setHideCodes(bool value);
    // Publishes the new lock-on-background switch (hydrated), then stores the settings.
    QCoro::Task<> setLockOnBackground(bool value);

  private:
    QCoro::Task<> loadStored();
    QCoro::Task<> persist();
    void publish(AppSettings settings);

    std::shared_ptr<AppSettingsStore> store_;
    CodeRevealNotifier& codeReveal_;
    AppSettings value_;
    bool hideCodesChanged_ = false;         // the user set it: a late load keeps the user's value
    bool lockOnBackgroundChanged_ = false;  // the user set it: a late load keeps the user's value
    bool loadFinished_ = false;
    CommitQueue saves_;  // writes run one at a time, each writing the latest settings
};

}  // namespace corvane
