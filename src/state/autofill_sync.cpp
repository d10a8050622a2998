/*
 * Ignores the logins, because desktop platforms offer no autofill service to receive them.
 */
#include "state/autofill_sync.h"

namespace corvane {

void syncLogins(const std::vector<LoginItem>& logins) {
    static_cast<void>(logins);
}

}  // namespace corvane
