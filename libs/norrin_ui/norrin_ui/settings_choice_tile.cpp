/*
 * Paints a fixed-height checkable tile that shows an icon and a label of up to two lines, centred
 * together as one group, and adds a shadow, a gradient and a check badge when the tile is
 * selected. Selection is set from outside: setSelected sets the checked state, and because
 * nextCheckState is a no-op a click emits clicked without toggling, so the owning picker decides
 * which tile is checked. paintEvent reads the theme colours on every paint and uses labelLines to
 * wrap the label into the width left beside the icon.
 */
#include "norrin_ui/settings_choice_tile.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "norrin_ui/material_icons.h"
#include "norrin_ui/soft_shadow.h"
#include "norrin_ui/theme.h"

namespace norrin {
namespace {

constexpr double kRadius = 16.0;
constexpr double kLabelSize = 11.5;

// The accent of selected tiles: violet mixed 34 % toward white (dark: 18 % toward the ink).
QColor accentFor(const QWidget* widget) {
    return NorrinTheme::isDark(widget)
               ? NorrinTheme::mix(QColor(colors::kViolet), QColor(colors::kInkDark), 0.18)
               : NorrinTheme::mix(QColor(colors::kViolet), Qt::white, 0.34);
}

// The label broken into at most two lines, the second cut with an ellipsis.
QStringList labelLines(const QString& text, const QFont& font, double width) {
    // Only the first line is laid out at `width`. Everything after it is trimmed and elided as a
    // single second line, so any label yields at most two strings. If no valid line can be
    // created, the list is empty.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    QStringList lines;
    if (first.isValid()) {
        first.setLineWidth(width);
        lines.append(text.mid(first.textStart(), first.textLength()).trimmed());
        const QString rest = text.mid(first.textStart() + first.textLength()).trimmed();
        if (!rest.isEmpty()) {
            lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
        }
    }
    layout.endLayout();
    return lines;
}

}  // namespace

// Checkable so that isSelected can read isChecked. The label is also the accessible name. The
// height is fixed at kHeight (56), while the width follows the grid.
SettingsChoiceTile::SettingsChoiceTile(const QString& label, const QString& icon, QWidget* parent)
    : QAbstractButton(parent), icon_(icon) {
    setObjectName(QStringLiteral("settingsChoiceTile"));
    setText(label);
    setAccessibleName(label);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kHeight);
}

// Because nextCheckState is a no-op, clicking never changes the checked state; the owner must call
// this method to move the selection.
void SettingsChoiceTile::setSelected(bool selected) {
    setChecked(selected);
    update();
}

void SettingsChoiceTile::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The 0.6 inset keeps half of the 1.2-wide selected border inside the widget, so the stroke is
    // not clipped at the edges.
    const QRectF box = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    const QColor accent = accentFor(this);
    const QColor ink = NorrinTheme::inkOf(this);
    const bool selected = isSelected();
    if (selected) {
        // The shadow is painted before the fill, so the gradient covers the inner part and only
        // the soft halo shows around the panel.
        SoftShadow::paint(painter, box, kRadius, NorrinTheme::withOpacity(accent, 0.30), 6.0,
                          QPointF(0, 3));
        QLinearGradient fill(box.topLeft(), box.bottomRight());
        fill.setColorAt(0.0, NorrinTheme::mix(Qt::white, accent, 0.08));
        fill.setColorAt(1.0, NorrinTheme::mix(Qt::white, accent, 0.30));
        painter.fillPath(shape, fill);
        painter.setPen(QPen(NorrinTheme::withOpacity(accent, 0.28), 1.2));
    } else {
        painter.fillPath(shape, NorrinTheme::withOpacity(Qt::white, 0.68));
        painter.setPen(QPen(NorrinTheme::strokeOf(this), 1.0));
    }
    painter.drawPath(shape);
    // The pressed overlay (0.08) and the focus overlay (0.04) are drawn after the border, so they
    // tint the whole shape, border included.
    if (isDown() || hasFocus()) {
        painter.fillPath(shape,
                         NorrinTheme::withOpacity(QColor(colors::kViolet), isDown() ? 0.08 : 0.04));
    }

    // Icon (18) and label side by side, centred as a group.
    const QFont labelFont = NorrinTheme::font(kLabelSize, selected ? 800 : 600);
    const QFontMetricsF metrics(labelFont);
    const double iconSize = 18.0;
    const double spacing = 6.0;
    // The width is reserved for 20 of side room, the 18 icon and the 6 gap. For example, a
    // 160-wide tile gives a box of 158.8 and a label width of 114.8. The floor of 10 keeps a very
    // narrow tile from laying out with zero or negative width.
    const double maxLabelWidth = std::max(10.0, box.width() - 20.0 - iconSize - spacing);
    const QStringList lines = labelLines(text(), labelFont, maxLabelWidth);
    double labelWidth = 0.0;
    for (const QString& line : lines) {
        // The widest line sets labelWidth, so the group is centred on the real text width. For
        // example, lines of 80 and 95 give 95, and groupWidth is 18 + 6 + 95 = 119.
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(line));
    }
    const double groupWidth = iconSize + spacing + labelWidth;
    const double left = box.left() + (box.width() - groupWidth) / 2.0;
    const QColor labelColor = selected ? ink : NorrinTheme::mutedOf(this);
    MaterialIcons::paint(painter,
                         QRectF(left, box.center().y() - iconSize / 2.0, iconSize, iconSize), icon_,
                         selected ? QColor(colors::kViolet) : labelColor, iconSize);
    painter.setFont(labelFont);
    painter.setPen(labelColor);
    const double lineHeight = metrics.height();
    // The block of lines is centred on the box: with two lines, y starts one line height above the
    // centre.
    double y = box.center().y() - lineHeight * lines.size() / 2.0;
    for (const QString& line : lines) {
        // Each line is centred inside labelWidth, so a shorter line sits centred under a longer
        // one.
        painter.drawText(QRectF(left + iconSize + spacing, y, labelWidth, lineHeight),
                         Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += lineHeight;
    }

    // The badge is an 18 circle inset 5 from the bottom-right corner. It is drawn last so it stays
    // on top of the label.
    if (selected) {
        // The check badge: 18 round, violet, 5 from the bottom-right corner.
        const QRectF badge(box.right() - 5.0 - 18.0, box.bottom() - 5.0 - 18.0, 18.0, 18.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(colors::kViolet));
        painter.drawEllipse(badge);
        MaterialIcons::paint(painter, badge, QStringLiteral("check"), Qt::white, 12.0);
    }
}

}  // namespace norrin
