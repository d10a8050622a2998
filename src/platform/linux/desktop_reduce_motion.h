#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QString>
#include <optional>

#include "platform/reduce_motion.h"

namespace corvane {

// The Linux desktop's animation setting. GNOME's "enable-animations" is read through the XDG
// desktop portal on the session bus and followed while the program runs; KDE's
// "AnimationDurationFactor" of 0 in kdeglobals also counts as reduced motion. Without either,
// animations run.
class DesktopReduceMotion final : public ReduceMotion {
    Q_OBJECT
  public:
    // Reads KDE's file from `configFolder` (the XDG config folder when empty) at once and asks
    // the portal on `bus` (the session bus in production) without waiting.
    explicit DesktopReduceMotion(QDBusConnection bus = QDBusConnection::sessionBus(),
                                 QString configFolder = {}, QObject* parent = nullptr);
    bool reduceMotion() const override { return reduce_; }
    // Reads the portal again; the returned task completes when the answer arrived.
    QCoro::Task<> refresh();

  private slots:
    // The portal's SettingChanged signal.
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

  private:
    void setReduce(bool reduce);
    // KDE's animation speed factor from kdeglobals: 0 means no animations.
    static std::optional<bool> readKdeSetting(const QString& configFolder);

    QDBusConnection bus_;
    bool reduce_ = false;
    bool kdeReduce_ = false;
};

}  // namespace corvane
