#pragma once

#include <QCoroTask>

#include "state/app_settings.h"

namespace corvane {

// Where the settings persist between runs.
class AppSettingsStore {
  public:
    virtual ~AppSettingsStore() = default;
    // The stored settings, `hydrated` true; the defaults (hydrated) when they cannot be read.
    virtual QCoro::Task<AppSettings> load() = 0;
    // Stores `settings`; failures are swallowed (the change then lives in memory only).
    virtual QCoro::Task<> save(AppSettings settings) = 0;
};

}  // namespace corvane
