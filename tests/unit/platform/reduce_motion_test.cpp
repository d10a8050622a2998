/*
 * Tests how the reduce-motion setting is found, either in KDE's kdeglobals file or from GNOME's
 * animation switch read through the desktop portal, and checks that the fake signals only real
 * changes. DesktopReduceMotion takes a bus connection and a folder in which to look for
 * kdeglobals. The KDE cases use a dead bus, and the portal test uses a private bus with a fake
 * Settings object plus an empty folder, so each source is tested alone.
 */
#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "platform/fakes/fake_reduce_motion.h"
#include "platform/linux/desktop_reduce_motion.h"
#include "private_bus.h"

namespace corvane {
namespace {

// Every call uses the connection name no-bus, so the loop reuses one failed connection, which the
// test disconnects at the end.
QDBusConnection noBus() {
    return QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "no-bus");
}

TEST(DesktopReduceMotion, KdeAnimationSpeedZeroMeansReduced) {
    struct Case {
        const char* file;  // kdeglobals content, or null for no file
        bool reduce;
    };
    // A factor of 0 means reduced motion. A factor of 0.5, a kdeglobals without the key, and no
    // file at all each mean normal motion.
    const std::vector<Case> cases = {
        {"[KDE]\nAnimationDurationFactor=0\n", true},
        {"[KDE]\nAnimationDurationFactor=0.5\n", false},
        {"[KDE]\nSingleClick=false\n", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        if (c.file != nullptr) {
            QFile file(folder.filePath("kdeglobals"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.file);
        }
        DesktopReduceMotion motion(noBus(), folder.path());
        EXPECT_EQ(motion.reduceMotion(), c.reduce) << (c.file ? c.file : "no file");
    }
    QDBusConnection::disconnectFromBus("no-bus");
}

// The desktop portal's settings: answers Read for GNOME's animation switch.
class FakePortal : public QDBusVirtualObject {
  public:
    bool animations = true;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != "Read") {
            return false;
        }
        const QStringList args = {message.arguments().value(0).toString(),
                                  message.arguments().value(1).toString()};
        // Any other namespace or key gets the portal's not-found error.
        if (args != QStringList({"org.gnome.desktop.interface", "enable-animations"})) {
            connection.send(message.createErrorReply("org.freedesktop.portal.Error.NotFound",
                                                     "Requested setting not found"));
            return true;
        }
        // The portal's Read wraps the value in a second variant.
        const QDBusVariant inner{QVariant(animations)};
        connection.send(
            message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(inner)))));
        return true;
    }
};

TEST(DesktopReduceMotion, FollowsTheGnomeAnimationSwitchThroughThePortal) {
    testing::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    QDBusConnection server = bus.connect("portal-server");
    FakePortal portal;
    portal.animations = false;
    ASSERT_TRUE(server.registerVirtualObject("/org/freedesktop/portal/desktop", &portal));
    ASSERT_TRUE(server.registerService("org.freedesktop.portal.Desktop"));

    QTemporaryDir noKde;
    DesktopReduceMotion motion(bus.connect("portal-client"), noKde.path());
    QSignalSpy changed(&motion, &ReduceMotion::changed);
    // The portal's answer arrives asynchronously, so the value is polled. A single changed signal
    // shows the switch away from the initial false was reported once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return motion.reduceMotion(); }, 5000));
    EXPECT_EQ(changed.count(), 1);

    // The user turns animations back on: the portal announces it.
    QDBusMessage notice = QDBusMessage::createSignal(
        "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged");
    notice << QString("org.gnome.desktop.interface") << QString("enable-animations")
           << QVariant::fromValue(QDBusVariant(QVariant(true)));
    ASSERT_TRUE(server.send(notice));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !motion.reduceMotion(); }, 5000));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(changed.last().at(0).toBool());
}

TEST(FakeReduceMotion, SignalsOnlyRealChanges) {
    FakeReduceMotion motion;
    QSignalSpy changed(&motion, &ReduceMotion::changed);
    motion.setReduceMotion(false);
    motion.setReduceMotion(true);
    motion.setReduceMotion(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(motion.reduceMotion());
}

}  // namespace
}  // namespace corvane
