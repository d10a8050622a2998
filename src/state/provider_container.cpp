#include "state/provider_container.h"

namespace corvane {

ProviderContainer::ProviderContainer(PlatformServices services) : services_(std::move(services)) {
    if (!services_.clock) {
        services_.clock =
            std::shared_ptr<const Clock>(&SystemClock::instance(), [](const Clock*) {});
    }
}

}  // namespace corvane
