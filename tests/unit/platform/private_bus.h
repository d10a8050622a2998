#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace corvane::testing {

// A D-Bus daemon of the test's own, listening on a socket in a temporary folder (no network).
// Tests connect a "server" side that plays a system service and a "client" side for the code
// under test.
class PrivateBus {
  public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // True when the daemon started and printed its address.
    bool isRunning() const { return !address_.isEmpty(); }
    // A new connection to the bus under the connection name `name`.
    QDBusConnection connect(const QString& name);

  private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

}  // namespace corvane::testing
