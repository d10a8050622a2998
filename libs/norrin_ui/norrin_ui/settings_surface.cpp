/*
 * Paints a rounded card with a soft shadow, an opaque base, a diagonal tinted gradient and a
 * one-pixel stroke. Content goes in a vertical layout inset by margin plus padding. The margin
 * shrinks panelRect and leaves room for the shadow. Subclasses can change the light-mode gradient
 * stops through setGradientAlphas.
 */
#include "norrin_ui/settings_surface.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "norrin_ui/soft_shadow.h"
#include "norrin_ui/theme.h"

namespace norrin {

SettingsSurface::SettingsSurface(QWidget* child, QMargins padding, QMargins margin, double radius,
                                 QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)), margin_(margin), radius_(radius) {
    setObjectName(QStringLiteral("settingsSurface"));
    // The content inset is margin plus padding. For example, a margin of 8 and the default padding
    // of 18 place the child 26 from each edge.
    layout_->setContentsMargins(margin.left() + padding.left(), margin.top() + padding.top(),
                                margin.right() + padding.right(),
                                margin.bottom() + padding.bottom());
    layout_->setSpacing(0);
    if (child != nullptr) {
        layout_->addWidget(child);
    }
}

QRectF SettingsSurface::panelRect() const {
    return QRectF(rect()).adjusted(margin_.left(), margin_.top(), -margin_.right(),
                                   -margin_.bottom());
}

// These alphas are used only in light mode; the dark branch of paintEvent ignores them.
void SettingsSurface::setGradientAlphas(double middle, double end) {
    middleAlpha_ = middle;
    endAlpha_ = end;
    update();
}

void SettingsSurface::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 0.5 inset centres the one-pixel stroke on pixel boundaries, so it is drawn crisp and not
    // clipped.
    const QRectF panel = panelRect().adjusted(0.5, 0.5, -0.5, -0.5);
    // Elevation 2: a short, soft violet shadow.
    SoftShadow::paint(painter, panel, radius_,
                      NorrinTheme::withOpacity(QColor(colors::kViolet), 0.18), 6.0, QPointF(0, 2));
    QLinearGradient fill(panel.topLeft(), panel.bottomRight());
    // In dark mode the gradient starts from the theme panel colour and drifts 8 % toward violet at
    // the middle and 6 % toward sky at the end.
    if (NorrinTheme::isDark(this)) {
        const QColor base = NorrinTheme::panelOf(this);
        fill.setColorAt(0.0, base);
        fill.setColorAt(0.5, NorrinTheme::mix(base, QColor(colors::kViolet), 0.08));
        fill.setColorAt(1.0, NorrinTheme::mix(base, QColor(colors::kSky), 0.06));
    } else {
        // In light mode the stops go from near-opaque white to tint tables 0 and 4 at the
        // adjustable alphas.
        fill.setColorAt(0.0, NorrinTheme::withOpacity(Qt::white, 0.98));
        fill.setColorAt(0.5, NorrinTheme::withOpacity(QColor(colors::kTints[0]), middleAlpha_));
        fill.setColorAt(1.0, NorrinTheme::withOpacity(QColor(colors::kTints[4]), endAlpha_));
    }
    QPainterPath shape;
    shape.addRoundedRect(panel, radius_, radius_);
    // The tint goes over a solid panel: through a see-through one the edges of the page's
    // ambient shapes would show as stray lines across the card.
    painter.fillPath(shape, NorrinTheme::panelOf(this));
    painter.fillPath(shape, fill);
    painter.setPen(QPen(NorrinTheme::strokeOf(this), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

}  // namespace norrin
