#include "state/notifier.h"

namespace corvane {}  // namespace corvane
