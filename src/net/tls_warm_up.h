#pragma once

#include <QCoroTask>

namespace corvane {

// Loads the TLS backend and the default TLS configuration in a worker thread, so that the first
// client made on the UI thread afterwards does not load them there. Never fails; without a TLS
// backend every later request fails on its own.
QCoro::Task<> warmUpTls();

}  // namespace corvane
