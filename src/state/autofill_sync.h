#pragma once

#include <vector>

#include "core/login_item.h"

namespace corvane {

// Hands the saved logins to the platform's autofill service. Desktop systems have none, so it
// does nothing here; it exists so the callers stay the same on every platform.
void syncLogins(const std::vector<LoginItem>& logins);

}  // namespace corvane
