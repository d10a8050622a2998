/*
 * Lays choice tiles out in a wrapping grid by setting each tile's geometry by hand rather than
 * through a layout. columnsFor picks the column count and tileWidthFor shares the width left after
 * the gaps. layoutTiles places every tile whenever the contents change or the widget resizes.
 * heightForWidth reports the rows' total height so parent layouts give the picker room. Before the
 * widget has a width, the screen's available width is used instead.
 */
#include "norrin_ui/settings_choice_picker.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <cmath>

#include "norrin_ui/settings_choice_tile.h"

namespace norrin {

// Examples: 3 choices at 400 wide give 3 columns; 5 choices give 2; 3 choices at 300 wide give 2;
// 0 choices clamp to 1.
int SettingsChoicePickerBase::columnsFor(int count, double width) {
    if (count >= 4 || width < 320.0) {
        return 2;
    }
    return std::clamp(count, 1, 3);
}

double SettingsChoicePickerBase::tileWidthFor(int count, double width) {
    const int columns = columnsFor(count, width);
    // Example: 2 columns at 360 wide give (360 − 8) / 2 = 176 each.
    return (width - (columns - 1) * kSpacing) / columns;
}

SettingsChoicePickerBase::SettingsChoicePickerBase(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsChoicePicker"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SettingsChoicePickerBase::setTileContents(const QList<std::pair<QString, QString>>& contents) {
    // Old tiles are deleted at once. Each new tile re-emits its click with its captured index.
    qDeleteAll(tiles_);
    tiles_.clear();
    for (int i = 0; i < contents.size(); ++i) {
        auto* tile = new SettingsChoiceTile(contents.at(i).first, contents.at(i).second, this);
        connect(tile, &QAbstractButton::clicked, this, [this, i] { emit choiceTapped(i); });
        // Shown explicitly because children created after the picker is visible start hidden.
        tile->show();
        tiles_.append(tile);
    }
    layoutTiles();
    updateGeometry();
}

// Any index that matches no tile, including −1, leaves every tile unselected.
void SettingsChoicePickerBase::setSelectedIndex(int index) {
    for (int i = 0; i < tiles_.size(); ++i) {
        tiles_.at(i)->setSelected(i == index);
    }
}

double SettingsChoicePickerBase::layoutWidth() const {
    if (width() > 0) {
        return width();
    }
    const QScreen* screen =
        this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry().width() : 0.0;
}

int SettingsChoicePickerBase::columns() const {
    return columnsFor(static_cast<int>(tiles_.size()), layoutWidth());
}

int SettingsChoicePickerBase::heightForWidth(int width) const {
    const int count = static_cast<int>(tiles_.size());
    if (count == 0) {
        return 0;
    }
    const int cols = columnsFor(count, width > 0 ? width : layoutWidth());
    // Example: 5 tiles in 2 columns make 3 rows, so the height is 3 × kHeight + 2 × 8.
    const int rows = (count + cols - 1) / cols;
    return rows * SettingsChoiceTile::kHeight + (rows - 1) * kSpacing;
}

QSize SettingsChoicePickerBase::sizeHint() const {
    // Before the first resize, 360 is assumed as the width.
    const int w = width() > 0 ? width() : 360;
    return {w, heightForWidth(w)};
}

void SettingsChoicePickerBase::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutTiles();
}

void SettingsChoicePickerBase::layoutTiles() {
    const int count = static_cast<int>(tiles_.size());
    if (count == 0) {
        return;
    }
    const double width = layoutWidth();
    const int cols = columnsFor(count, width);
    const double tileWidth = tileWidthFor(count, width);
    const double step = tileWidth + kSpacing;
    for (int i = 0; i < count; ++i) {
        const int column = i % cols;
        const int row = i / cols;
        // Edges are rounded from fractional steps so gaps stay 8 and the last tile ends at the
        // edge. Example: 3 tiles at 360 give width 114.67 and step 122.67; the second tile spans
        // 123 to 237 and the third 245 to 360.
        const int left = static_cast<int>(std::lround(column * step));
        const int right = static_cast<int>(std::lround(column * step + tileWidth));
        tiles_.at(i)->setGeometry(left, row * (SettingsChoiceTile::kHeight + kSpacing),
                                  right - left, SettingsChoiceTile::kHeight);
    }
}

}  // namespace norrin
