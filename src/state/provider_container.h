#pragma once

#include <memory>

#include "core/clock.h"

namespace corvane {

// The platform services the state container hands to its providers. Production code fills it
// with the operating system's services; tests pass fakes.
struct PlatformServices {
    std::shared_ptr<const Clock> clock;  // where "now" comes from
};

// The root scope of the state container: created once by the entry point and kept for the life
// of the program. Providers are created on first read and owned here.
class ProviderContainer {
  public:
    // A container over the given services; missing services get the production defaults.
    explicit ProviderContainer(PlatformServices services = {});
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    // The clock every "now" in the program reads.
    const Clock& clock() const { return *services_.clock; }

  private:
    PlatformServices services_;
};

}  // namespace corvane
