/*
 * Runs a dbus-daemon of its own on a socket in the object's temporary folder and reads the bus
 * address the daemon prints. It hands out named connections, which the destructor closes before
 * stopping the daemon.
 */
#include "private_bus.h"

namespace corvane::testing {

PrivateBus::PrivateBus() {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--print-address"),
                          QStringLiteral("--address=unix:path=") + folder_.filePath("bus")});
    daemon_.start();
    if (!daemon_.waitForStarted(5000)) {
        return;
    }
    // Waits for a full address line, giving up if the daemon exits or stays silent for 5 s.
    // address_ then stays empty and isRunning reports false.
    while (daemon_.state() == QProcess::Running && !daemon_.canReadLine()) {
        if (!daemon_.waitForReadyRead(5000)) {
            break;
        }
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
    for (const QString& name : names_) {
        QDBusConnection::disconnectFromBus(name);
    }
    daemon_.terminate();
    daemon_.waitForFinished(5000);
}

QDBusConnection PrivateBus::connect(const QString& name) {
    names_.append(name);
    return QDBusConnection::connectToBus(address_, name);
}

}  // namespace corvane::testing
