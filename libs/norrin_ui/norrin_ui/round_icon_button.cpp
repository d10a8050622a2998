#include "norrin_ui/round_icon_button.h"

#include "norrin_ui/material_icons.h"
#include "norrin_ui/theme.h"

namespace norrin {

QToolButton* roundIconButton(const QString& icon, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(MaterialIcons::icon(icon, QColor::fromRgba(colors::kViolet), 22));
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(46, 46);
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setCursor(Qt::PointingHandCursor);
    // The round look comes from the application's style sheet: a sheet of the button's own would
    // be parsed, and given a style object of its own, once per button.
    button->setProperty("norrinVariant", QStringLiteral("round"));
    return button;
}

}  // namespace norrin
