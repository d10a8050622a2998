#pragma once

#include <QString>
#include <QToolButton>

namespace norrin {

// The kit's round header button: a 46-unit white disc with a violet Material icon, used for the
// page-level actions of every header so they share one size and look. `name` is both the
// tooltip and the accessible name. Its look comes from the theme's style sheet
// (NorrinTheme::apply).
QToolButton* roundIconButton(const QString& icon, const QString& name, QWidget* parent = nullptr);

}  // namespace norrin
