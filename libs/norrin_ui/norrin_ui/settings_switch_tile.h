#pragma once

#include <functional>

#include "norrin_ui/settings_list_tile.h"

namespace norrin {

// A settings row ending in a switch. Tapping anywhere on the row asks for the opposite of the
// current value; without a change handler the row and its switch are disabled. The row is one
// element for accessibility: a check box with the title as its name.
class SettingsSwitchTile : public SettingsListTile {
    Q_OBJECT
  public:
    // A switch row showing `value`; `onChanged` receives the requested value.
    SettingsSwitchTile(QWidget* leading, const QString& title, const QString& subtitle, bool value,
                       std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    bool value() const { return value_; }
    // Shows a new value (the owner calls it after handling the change).
    void setValue(bool value);
    // Replaces the change handler; an empty one disables the row.
    void setOnChanged(std::function<void(bool)> onChanged);

  protected:
    void activate() override;
    void nextCheckState() override {}
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* switchSlot_;
    bool value_;
    std::function<void(bool)> onChanged_;
};

}  // namespace norrin
