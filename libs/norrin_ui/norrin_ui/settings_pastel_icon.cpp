/*
 * Builds a fixed 46 × 46 pastel badge whose accent and tint come from two colour tables, indexed
 * by a hash of a key. pastelIndexFor turns the key into an index from 0 to 4. The constructor
 * stores the accent and tint, and paintEvent uses them for the gradient, border and icon. The
 * badge ignores mouse events, so clicks fall through to the row that holds it.
 */
#include "norrin_ui/settings_pastel_icon.h"

#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdint>
#include <cstdlib>

#include "norrin_ui/material_icons.h"
#include "norrin_ui/theme.h"

namespace norrin {

int pastelIndexFor(const QString& key) {
    const QByteArray bytes = key.toUtf8();
    std::uint32_t hash = 2166136261u;
    // Each UTF-8 byte is XOR-ed in and then multiplied, with wrap-around at 32 bits. The result
    // depends only on the bytes, so it is the same in every run.
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    // Read as a signed 32-bit value, as a platform string hash would be, then |hash| mod 5.
    const auto signedHash = static_cast<std::int64_t>(static_cast<std::int32_t>(hash));
    // Widening to 64 bits before llabs keeps the absolute value of the most negative 32-bit value
    // representable. The mod 5 then gives 0 to 4, so both tables need at least five entries.
    return static_cast<int>(std::llabs(signedHash) % 5);
}

SettingsPastelIcon::SettingsPastelIcon(const QString& icon, const QString& key,
                                       std::optional<QColor> iconColor, QWidget* parent)
    : QWidget(parent), icon_(icon) {
    const int index = pastelIndexFor(key);
    // An explicit iconColor replaces only the accent. The tint still comes from the key, and the
    // shadow below follows whichever accent is chosen.
    accent_ =
        iconColor.value_or(QColor::fromRgba(colors::kAccents[static_cast<std::size_t>(index)]));
    tint_ = QColor::fromRgba(colors::kTints[static_cast<std::size_t>(index)]);
    setObjectName(QStringLiteral("settingsPastelIcon"));
    setFixedSize(46, 46);
    // Letting mouse events pass through keeps the badge from taking clicks meant for the settings
    // row around it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(NorrinTheme::withOpacity(accent_, 0.18));
    shadow->setOffset(0, 6);
    shadow->setBlurRadius(14);
    setGraphicsEffect(shadow);
}

void SettingsPastelIcon::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    // The gradient runs from white mixed 58 % toward the tint to the tint mixed 22 % toward the
    // accent, along the top-left to bottom-right diagonal.
    fill.setColorAt(0.0, NorrinTheme::mix(Qt::white, tint_, 0.58));
    fill.setColorAt(1.0, NorrinTheme::mix(tint_, accent_, 0.22));
    QPainterPath shape;
    shape.addRoundedRect(box, 15, 15);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(NorrinTheme::withOpacity(accent_, 0.22), 1.0));
    painter.drawPath(shape);
    MaterialIcons::paint(painter, box, icon_, accent_, 23);
}

SettingsPastelIcon* settingsPastelIcon(const QString& icon, const QString& key,
                                       std::optional<QColor> iconColor) {
    // The badge is created without a parent; it belongs to whichever widget or layout it is added
    // to.
    return new SettingsPastelIcon(icon, key, iconColor);
}

}  // namespace norrin
