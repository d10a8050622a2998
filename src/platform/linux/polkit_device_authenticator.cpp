#include "platform/linux/polkit_device_authenticator.h"

#include <QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QUuid>

namespace corvane {
namespace {

constexpr const char* kService = "org.freedesktop.PolicyKit1";
constexpr const char* kPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kInterface = "org.freedesktop.PolicyKit1.Authority";
constexpr quint32 kAllowUserInteraction = 0x1;

// The polkit subject (sa{sv}): who asks.
struct PolkitSubject {
    QString kind;
    QVariantMap details;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PolkitSubject& subject) {
    argument.beginStructure();
    argument << subject.kind << subject.details;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PolkitSubject& subject) {
    argument.beginStructure();
    argument >> subject.kind >> subject.details;
    argument.endStructure();
    return argument;
}

using PolkitDetails = QMap<QString, QString>;

void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<PolkitSubject>();
        qDBusRegisterMetaType<PolkitDetails>();
        return true;
    }();
    Q_UNUSED(registered);
}

}  // namespace

PolkitDeviceAuthenticator::PolkitDeviceAuthenticator()
    : actionId_(QString::fromLatin1(kUnlockAction)) {}

PolkitDeviceAuthenticator::PolkitDeviceAuthenticator(QDBusConnection bus, QString actionId)
    : bus_(std::move(bus)), actionId_(std::move(actionId)) {}

const QDBusConnection& PolkitDeviceAuthenticator::bus() {
    if (!bus_) {
        bus_ = QDBusConnection::systemBus();
    }
    return *bus_;
}

QCoro::Task<bool> PolkitDeviceAuthenticator::isDeviceSupported() {
    // A non-interactive check answers (yes or no) only when polkit runs and knows our action.
    const std::optional<bool> answer = co_await checkAuthorization(false, 10'000);
    co_return answer.has_value();
}

QCoro::Task<bool> PolkitDeviceAuthenticator::authenticate(QString reason) {
    // polkit takes the prompt's text from the action's policy file: details passed by an
    // unprivileged caller are refused, so `reason` is not sent.
    Q_UNUSED(reason);
    const std::optional<bool> answer = co_await checkAuthorization(true, kPromptTimeoutMs);
    co_return answer.value_or(false);
}

QCoro::Task<std::optional<bool>> PolkitDeviceAuthenticator::checkAuthorization(
    bool allowInteraction, int timeoutMs) {
    registerTypes();
    const QDBusConnection& bus = this->bus();
    if (!bus.isConnected() || bus.baseService().isEmpty()) {
        co_return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
        QStringLiteral("CheckAuthorization"));
    // The subject is this process's own connection to the bus, which polkit can verify.
    PolkitSubject subject{QStringLiteral("system-bus-name"),
                          {{QStringLiteral("name"), bus.baseService()}}};
    call << QVariant::fromValue(subject) << actionId_ << QVariant::fromValue(PolkitDetails{})
         << QVariant::fromValue(allowInteraction ? kAllowUserInteraction : quint32{0})
         << QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QDBusPendingCall pending = bus.asyncCall(call, timeoutMs);
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        // No polkit, an unknown action, a time-out or a refusal to talk to us.
        co_return std::nullopt;
    }
    // The result is (bba{ss}): authorised, challenge, details.
    const auto result = reply.arguments().first().value<QDBusArgument>();
    if (result.currentType() != QDBusArgument::StructureType) {
        co_return std::nullopt;
    }
    bool authorized = false;
    bool challenge = false;
    PolkitDetails details;
    result.beginStructure();
    result >> authorized >> challenge >> details;
    result.endStructure();
    co_return authorized;
}

}  // namespace corvane
