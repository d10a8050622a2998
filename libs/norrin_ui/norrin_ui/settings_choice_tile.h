#pragma once

#include <QAbstractButton>
#include <QString>

namespace norrin {

// One tile of a choice grid: icon and label side by side; the selected tile has an accent
// gradient, border, shadow and a violet check badge. Reads as a checkable button.
class SettingsChoiceTile : public QAbstractButton {
    Q_OBJECT
  public:
    // Tile height in logical pixels.
    static constexpr int kHeight = 56;

    // A tile labelled `label` with Material icon `icon`.
    SettingsChoiceTile(const QString& label, const QString& icon, QWidget* parent = nullptr);
    void setSelected(bool selected);
    // True when the tile is the picker's current value.
    bool isSelected() const { return isChecked(); }

  protected:
    void nextCheckState() override {}
    void paintEvent(QPaintEvent* event) override;

  private:
    QString icon_;
};

}  // namespace norrin
