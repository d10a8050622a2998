#pragma once

#include <QList>

#include "norrin_ui/settings_surface.h"

namespace norrin {

// A panel holding a column of rows (list tiles, switch rows) separated by faint violet
// dividers.
class SettingsCard : public SettingsSurface {
    Q_OBJECT
  public:
    // A card with `rows` in order (the card takes ownership).
    explicit SettingsCard(const QList<QWidget*>& rows = {}, QWidget* parent = nullptr);
    // Appends a row below the others, with a divider above it when it is not the first.
    void addRow(QWidget* row);
    const QList<QWidget*>& rows() const { return rows_; }

  private:
    QList<QWidget*> rows_;
};

}  // namespace norrin
