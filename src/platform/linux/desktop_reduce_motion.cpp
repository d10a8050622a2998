/*
 * Works out whether animations should be reduced by combining KDE's kdeglobals factor, read once
 * in the constructor, with GNOME's enable-animations setting from the portal's Settings interface.
 * The constructor seeds the state from KDE, subscribes to SettingChanged and starts an unawaited
 * refresh. Both the portal reply and the signal go through setReduce, which emits changed only
 * when the value flips. The KDE result never changes afterwards and is OR-ed into every portal
 * answer, so a KDE factor of 0 keeps motion reduced whatever the portal reports.
 */
#include "platform/linux/desktop_reduce_motion.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>

namespace corvane {
namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kGnomeGroup = "org.gnome.desktop.interface";
constexpr const char* kGnomeKey = "enable-animations";

// The portal wraps values in one or more variants; this takes them off.
QVariant unwrap(QVariant value) {
    // Strips each QDBusVariant layer until a plain value remains, for example two layers take two
    // passes, and a value that was never wrapped comes back unchanged.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

}  // namespace

DesktopReduceMotion::DesktopReduceMotion(QDBusConnection bus, QString configFolder, QObject* parent)
    : ReduceMotion(parent), bus_(std::move(bus)) {
    // A missing file, a missing key or a non-numeric factor all count as not reduced.
    kdeReduce_ = readKdeSetting(configFolder).value_or(false);
    reduce_ = kdeReduce_;
    if (bus_.isConnected()) {
        // QtDBus names the slot by its signature; it has no pointer-to-member form.
        bus_.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                     QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"),
                     this, SLOT(onSettingChanged(QString, QString, QDBusVariant)));
        refresh();  // not awaited: the answer arrives later
    }
}

QCoro::Task<> DesktopReduceMotion::refresh() {
    if (!bus_.isConnected()) {
        co_return;
    }
    // The object can be destroyed while the call is awaited, so the guard is checked before any
    // member is touched after the co_await.
    QPointer<DesktopReduceMotion> self(this);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
        QString::fromLatin1(kSettingsInterface), QStringLiteral("Read"));
    call << QString::fromLatin1(kGnomeGroup) << QString::fromLatin1(kGnomeKey);
    // A time-out or error comes back as a non-reply message, which the next check drops so the
    // current state stays.
    const QDBusPendingCall pending = bus_.asyncCall(call, 5000);
    const QDBusMessage reply = co_await pending;
    if (!self || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        co_return;
    }
    const QVariant value = unwrap(reply.arguments().first());
    if (value.typeId() == QMetaType::Bool) {
        // Animations disabled means reduce. For example, the portal reporting true while
        // kdeReduce_ is true still gives true. Values that are not bool are ignored.
        setReduce(!value.toBool() || kdeReduce_);
    }
}

void DesktopReduceMotion::onSettingChanged(const QString& group, const QString& key,
                                           const QDBusVariant& value) {
    if (group != QLatin1String(kGnomeGroup) || key != QLatin1String(kGnomeKey)) {
        return;
    }
    const QVariant inner = unwrap(value.variant());
    if (inner.typeId() == QMetaType::Bool) {
        setReduce(!inner.toBool() || kdeReduce_);
    }
}

void DesktopReduceMotion::setReduce(bool reduce) {
    // Keeps changed from firing twice when refresh and the signal report the same value.
    if (reduce == reduce_) {
        return;
    }
    reduce_ = reduce;
    emit changed(reduce);
}

std::optional<bool> DesktopReduceMotion::readKdeSetting(const QString& configFolder) {
    const QString folder =
        configFolder.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            : configFolder;
    const QString path = QDir(folder).filePath(QStringLiteral("kdeglobals"));
    if (!QFile::exists(path)) {
        return std::nullopt;
    }
    QSettings settings(path, QSettings::IniFormat);
    const QVariant factor = settings.value(QStringLiteral("KDE/AnimationDurationFactor"));
    if (!factor.isValid()) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = factor.toDouble(&ok);
    // Only an exact 0.0 counts as reduced, so a factor of 0.5 gives false.
    return ok ? std::optional<bool>(value == 0.0) : std::nullopt;
}

}  // namespace corvane
