/*
 * Tests the polkit-backed device authenticator against a fake polkit authority served on a private
 * D-Bus daemon, and tests the configurable fake authenticator. The fixture starts the bus and
 * opens two connections: a server connection that can take polkit's well-known name, and a client
 * connection handed to the code under test. startPolkit must run before a test expects polkit to
 * answer. The fake authority decodes each CheckAuthorization call and records its flags and
 * subject. It replies with an error for unknown actions, or with an AuthorizationResult built from
 * the flags and its userAuthenticates setting.
 */
#include <gtest/gtest.h>

#include <QCoroTask>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QSet>

#include "platform/fakes/fake_device_authenticator.h"
#include "platform/linux/polkit_device_authenticator.h"
#include "private_bus.h"

namespace corvane {
namespace {

// polkit's answer (bba{ss}): authorised, challenge, details.
struct AuthorizationResult {
    bool authorized = false;
    bool challenge = false;
    QMap<QString, QString> details;
};

// Writes the three fields as one D-Bus structure in polkit's order. The reader below must read
// them back in that same order.
QDBusArgument& operator<<(QDBusArgument& argument, const AuthorizationResult& result) {
    argument.beginStructure();
    argument << result.authorized << result.challenge << result.details;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, AuthorizationResult& result) {
    argument.beginStructure();
    argument >> result.authorized >> result.challenge >> result.details;
    argument.endStructure();
    return argument;
}

// A stand-in for polkit's authority on a private bus: knows some actions, answers interactive
// checks as told, and records what it was asked.
class FakeAuthority : public QDBusVirtualObject {
  public:
    QSet<QString> actions;           // registered action ids
    bool userAuthenticates = false;  // outcome of an interactive prompt
    QList<quint32> flags;            // flags of every check
    QString subjectKind;             // subject of the last check
    QString subjectName;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Only CheckAuthorization with exactly five arguments is handled; returning false reports
        // any other message as not handled.
        if (message.member() != "CheckAuthorization" || message.arguments().size() != 5) {
            return false;
        }
        const auto subject = message.arguments().at(0).value<QDBusArgument>();
        QVariantMap details;
        subject.beginStructure();
        subject >> subjectKind >> details;
        subject.endStructure();
        subjectName = details.value("name").toString();
        const QString action = message.arguments().at(1).toString();
        // Argument 0 is the subject structure, 1 the action id and 3 the flags. The flags are
        // recorded before the action check, so refused calls are counted too.
        const quint32 flag = message.arguments().at(3).toUInt();
        flags.append(flag);
        if (!actions.contains(action)) {
            connection.send(message.createErrorReply("org.freedesktop.PolicyKit1.Error.Failed",
                                                     "Action " + action + " is not registered"));
            return true;
        }
        AuthorizationResult result;
        // Bit 1 of the flags allows a prompt. With the bit set, the answer is authorized only if
        // the simulated user authenticates. Without it, the reply is never authorized and only
        // reports that a challenge would be needed.
        result.authorized = (flag & 1u) != 0 && userAuthenticates;
        result.challenge = (flag & 1u) == 0;
        connection.send(message.createReply(QVariant::fromValue(result)));
        return true;
    }
};

class PolkitDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        // The result type must be registered before any reply carrying it is built.
        qDBusRegisterMetaType<AuthorizationResult>();
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon could not start";
        server = bus.connect("polkit-server");
        client = bus.connect("polkit-client");
        ASSERT_TRUE(client.isConnected());
    }
    // Puts the fake authority on the bus under polkit's name.
    void startPolkit() {
        ASSERT_TRUE(
            server.registerVirtualObject("/org/freedesktop/PolicyKit1/Authority", &authority));
        ASSERT_TRUE(server.registerService("org.freedesktop.PolicyKit1"));
    }

    testing::PrivateBus bus;
    // Both connections start as unnamed placeholders and are replaced with real ones in SetUp.
    QDBusConnection server{QString()};
    QDBusConnection client{QString()};
    FakeAuthority authority;
};

TEST_F(PolkitDevice, WithoutABusTheDeviceReportsNoSupport) {
    PolkitDeviceAuthenticator device(
        QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "nowhere"));
    // An unreachable bus address makes both calls return false rather than throw.
    EXPECT_FALSE(QCoro::waitFor(device.isDeviceSupported()));
    EXPECT_FALSE(QCoro::waitFor(device.authenticate("Unlock your Corvane codes")));
    QDBusConnection::disconnectFromBus("nowhere");
}

TEST_F(PolkitDevice, WithoutPolkitTheDeviceReportsNoSupport) {
    PolkitDeviceAuthenticator device(client);
    EXPECT_FALSE(QCoro::waitFor(device.isDeviceSupported()));
    EXPECT_FALSE(QCoro::waitFor(device.authenticate("Unlock your Corvane codes")));
}

TEST_F(PolkitDevice, WithoutOurActionTheDeviceReportsNoSupport) {
    startPolkit();
    authority.actions = {"org.example.other"};
    authority.userAuthenticates = true;
    PolkitDeviceAuthenticator device(client);
    EXPECT_FALSE(QCoro::waitFor(device.isDeviceSupported()));
    EXPECT_FALSE(QCoro::waitFor(device.authenticate("Unlock your Corvane codes")));
    // There is one flag entry per call, so both the support query and the authentication reached
    // polkit and got the not-registered error.
    EXPECT_EQ(authority.flags.size(), 2);  // polkit was asked, and said no
}

TEST_F(PolkitDevice, SupportIsAskedQuietlyAndAuthenticationPrompts) {
    startPolkit();
    authority.actions = {PolkitDeviceAuthenticator::kUnlockAction};
    PolkitDeviceAuthenticator device(client);

    // The quiet query's reply is unauthorized with a challenge, yet support is reported, so
    // support does not depend on an authorized reply.
    EXPECT_TRUE(QCoro::waitFor(device.isDeviceSupported()));
    ASSERT_EQ(authority.flags.size(), 1);
    EXPECT_EQ(authority.flags.at(0), 0u);  // no prompt for the support query
    // The subject is the asking connection itself.
    EXPECT_EQ(authority.subjectKind, "system-bus-name");
    EXPECT_EQ(authority.subjectName, client.baseService());

    authority.userAuthenticates = false;
    EXPECT_FALSE(QCoro::waitFor(device.authenticate("Unlock your Corvane codes")));
    authority.userAuthenticates = true;
    EXPECT_TRUE(QCoro::waitFor(device.authenticate("Unlock your Corvane codes")));
    ASSERT_EQ(authority.flags.size(), 3);
    EXPECT_EQ(authority.flags.at(1), 1u);  // user interaction allowed
    EXPECT_EQ(authority.flags.at(2), 1u);
}

TEST(FakeDeviceAuthenticator, AnswersAsConfiguredAndKeepsTheReasons) {
    // Built unsupported with a positive answer. authenticate still returns false while
    // unsupported, and every reason is recorded, including the refused first call.
    FakeDeviceAuthenticator device(false, true);
    EXPECT_FALSE(QCoro::waitFor(device.isDeviceSupported()));
    EXPECT_FALSE(QCoro::waitFor(device.authenticate("first")));
    device.setSupported(true);
    EXPECT_TRUE(QCoro::waitFor(device.authenticate("second")));
    device.setAnswer(false);
    EXPECT_FALSE(QCoro::waitFor(device.authenticate("third")));
    EXPECT_EQ(device.reasons(), QStringList({"first", "second", "third"}));
}

}  // namespace
}  // namespace corvane
