/*
 * Maps each application lifecycle state to its lower-case name.
 */
#include "platform/app_lifecycle_source.h"

namespace corvane {

const char* lifecycleName(AppLifecycleState state) {
    switch (state) {
        case AppLifecycleState::resumed:
            return "resumed";
        case AppLifecycleState::inactive:
            return "inactive";
        case AppLifecycleState::hidden:
            return "hidden";
        case AppLifecycleState::paused:
            return "paused";
    }
    // Reached only for values outside the enumerators.
    return "resumed";
}

}  // namespace corvane
