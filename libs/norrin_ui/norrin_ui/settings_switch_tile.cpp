/*
 * A settings row whose trailing end is an empty, fixed-size placeholder, with the switch painted
 * by hand over that placeholder's geometry. The shown value changes only through setValue. A tap
 * reaches activate(), which asks the handler for the opposite value, and setOnChanged enables the
 * row only while a handler is set.
 */
#include "norrin_ui/settings_switch_tile.h"

#include <QPainter>
#include <QPainterPath>

#include "norrin_ui/theme.h"

namespace norrin {
namespace {

// An empty, input-transparent box that reserves the switch's place at the row's end.
QWidget* makeSwitchSlot() {
    auto* slot = new QWidget;
    slot->setFixedSize(52, 32);
    slot->setAttribute(Qt::WA_TransparentForMouseEvents);
    return slot;
}

}  // namespace

// switchSlot_ is read back through trailing(), the placeholder just handed to the base, so
// paintEvent can draw inside its geometry.
SettingsSwitchTile::SettingsSwitchTile(QWidget* leading, const QString& title,
                                       const QString& subtitle, bool value,
                                       std::function<void(bool)> onChanged, QWidget* parent)
    : SettingsListTile(leading, title, subtitle, makeSwitchSlot(), {}, parent),
      switchSlot_(trailing()),
      value_(value) {
    setObjectName(QStringLiteral("settingsSwitchTile"));
    setCheckable(true);
    setChecked(value);
    setOnChanged(std::move(onChanged));
}

void SettingsSwitchTile::setValue(bool value) {
    value_ = value;
    setChecked(value);
    update();
}

void SettingsSwitchTile::setOnChanged(std::function<void(bool)> onChanged) {
    onChanged_ = std::move(onChanged);
    // The row's own tap action forwards to the handler; without one the row is disabled.
    if (onChanged_) {
        setOnTap([] {});
    } else {
        setOnTap({});
    }
    setEnabled(static_cast<bool>(onChanged_));
}

void SettingsSwitchTile::activate() {
    if (onChanged_) {
        // value_ is not flipped here: until the owner calls setValue, the switch keeps showing the
        // old value, so a handler that refuses the change needs to do nothing.
        onChanged_(!value_);
    }
}

void SettingsSwitchTile::paintEvent(QPaintEvent* event) {
    SettingsListTile::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With the 52 by 32 slot, the half-pixel inset gives a 51 by 31 track whose rounded ends have
    // radius 15.5.
    const QRectF track = QRectF(switchSlot_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool dark = NorrinTheme::isDark(this);
    if (!isEnabled()) {
        // The opacity applies to everything this painter draws after it: track, outline and thumb.
        painter.setOpacity(0.38);
    }
    QPainterPath trackShape;
    trackShape.addRoundedRect(track, track.height() / 2.0, track.height() / 2.0);
    if (value_) {
        painter.fillPath(trackShape, QColor(colors::kViolet));
        // On: a white thumb of 31 minus 8, which is 23 pixels, sitting 4 pixels inside the right
        // end.
        const double d = track.height() - 8.0;
        const QRectF thumb(track.right() - 4.0 - d, track.top() + 4.0, d, d);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(thumb);
    } else {
        painter.fillPath(trackShape,
                         QColor(dark ? colors::kSwitchTrackOffDark : colors::kSwitchTrackOff));
        painter.setPen(QPen(QColor(0xC9C2E6), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(trackShape);
        // Off: a thumb of 31 minus 14, which is 17 pixels, sitting 7 pixels in from the left
        // inside the 1.5-pixel outline.
        const double d = track.height() - 14.0;
        const QRectF thumb(track.left() + 7.0, track.top() + 7.0, d, d);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(colors::kMutedLight));
        painter.drawEllipse(thumb);
    }
}

}  // namespace norrin
