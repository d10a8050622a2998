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
    button->setStyleSheet(QStringLiteral(
        "QToolButton { background: rgba(255,255,255,0.86); border: 1px solid #E9E4F5;"
        " border-radius: 23px; }"
        "QToolButton:hover { background: #F3F0FF; }"
        "QToolButton:disabled { background: rgba(255,255,255,0.45); }"));
    return button;
}

}  // namespace norrin
