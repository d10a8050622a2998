#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>

namespace norrin {

class SettingsChoiceTile;

// One choice of a picker: the value it stands for, its label and its Material icon.
template <typename T>
struct SettingsChoice {
    T value;        // the value handed to the change handler
    QString label;  // text on the tile
    QString icon;   // Material icon name
};

// The layout and tiles of a choice grid, independent of the value type. Tiles are 56 high in a
// wrapping grid with 8 spacing both ways: two columns with four or more choices or below 320
// wide, otherwise one column per choice.
class SettingsChoicePickerBase : public QWidget {
    Q_OBJECT
  public:
    // Spacing between tiles in both directions.
    static constexpr int kSpacing = 8;

    // Number of columns for `count` choices in `width` logical pixels.
    static int columnsFor(int count, double width);
    static double tileWidthFor(int count, double width);

    const QList<SettingsChoiceTile*>& tiles() const { return tiles_; }
    // Number of columns at the current width.
    int columns() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  signals:
    // The tile at `index` was tapped.
    void choiceTapped(int index);

  protected:
    explicit SettingsChoicePickerBase(QWidget* parent);
    // Creates one tile per (label, icon) pair.
    void setTileContents(const QList<std::pair<QString, QString>>& contents);
    // Marks the tile at `index` selected (−1 for none).
    void setSelectedIndex(int index);
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The width the grid lays out in: its own, or the screen's when it has none yet.
    double layoutWidth() const;
    void layoutTiles();

    QList<SettingsChoiceTile*> tiles_;
};

// A choice grid of values of type T (compared with ==). Tapping a tile calls the change handler
// with its value; the owner then shows the new value with `setValue`.
template <typename T>
class SettingsChoicePicker : public SettingsChoicePickerBase {
  public:
    // A grid of `choices` showing `value` as selected.
    SettingsChoicePicker(QList<SettingsChoice<T>> choices, T value,
                         std::function<void(const T&)> onChanged, QWidget* parent = nullptr)
        : SettingsChoicePickerBase(parent),
          choices_(std::move(choices)),
          value_(std::move(value)),
          onChanged_(std::move(onChanged)) {
        QList<std::pair<QString, QString>> contents;
        for (const SettingsChoice<T>& choice : choices_) {
            contents.append({choice.label, choice.icon});
        }
        setTileContents(contents);
        showValue();
        connect(this, &SettingsChoicePickerBase::choiceTapped, this, [this](int index) {
            if (onChanged_ && index >= 0 && index < choices_.size()) {
                onChanged_(choices_.at(index).value);
            }
        });
    }

    // The value shown as selected.
    const T& value() const { return value_; }
    // Shows `value` as selected.
    void setValue(T value) {
        value_ = std::move(value);
        showValue();
    }

  private:
    void showValue() {
        int selected = -1;
        for (int i = 0; i < choices_.size(); ++i) {
            if (choices_.at(i).value == value_) {
                selected = i;
                break;
            }
        }
        setSelectedIndex(selected);
    }

    QList<SettingsChoice<T>> choices_;
    T value_;
    std::function<void(const T&)> onChanged_;
};

}  // namespace norrin
