#include "norrin_ui/settings_ambient_background.h"

#include <QPainter>
#include <QRadialGradient>

#include "norrin_ui/theme.h"

namespace norrin {

SettingsAmbientBackground::SettingsAmbientBackground(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsAmbientBackground"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void SettingsAmbientBackground::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const bool dark = NorrinTheme::isDark(this);
    const QColor page = NorrinTheme::pageOf(this);
    painter.fillRect(rect(), page);
    // Alignment units: (-1, -1) is the top-left corner, (1, 1) the bottom-right; the radius is
    // a fraction of the shorter side, as in a fitted radial gradient.
    const double w = width();
    const double h = height();
    const QPointF centre((-0.82 + 1.0) / 2.0 * w, (-1.12 + 1.0) / 2.0 * h);
    const double radius = 1.36 * std::min(w, h);
    QRadialGradient gradient(centre, radius);
    gradient.setColorAt(0.0,
                        NorrinTheme::withOpacity(QColor(colors::kTints[0]), dark ? 0.22 : 0.92));
    gradient.setColorAt(0.48,
                        NorrinTheme::withOpacity(QColor(colors::kTints[4]), dark ? 0.12 : 0.38));
    gradient.setColorAt(1.0, NorrinTheme::withOpacity(page, 0.0));
    painter.fillRect(rect(), gradient);
}

}  // namespace norrin
