/*
 * Lays out a settings row as a horizontal box of optional leading widget, an empty text slot and
 * optional trailing widget, then paints the title and subtitle itself inside the slot's geometry.
 * Whether the row reacts is decided by onTap_ alone: updateGeometryRules, hitButton, keyPressEvent
 * and paintEvent all check isActivatable. A click reaches activate, which subclasses can override.
 * Minimum height and text metrics scale with textScale_, and updateGeometryRules must run after
 * any change to subtitle, action or scale.
 */
#include "norrin_ui/settings_list_tile.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

#include "norrin_ui/theme.h"

namespace norrin {
namespace {

constexpr double kTitleSize = 15.5;
constexpr double kTitleLineHeight = 1.15;
constexpr double kSubtitleSize = 12.0;
constexpr double kSubtitleLineHeight = 1.35;
constexpr int kHorizontalPadding = 16;

// Draws `text` in at most two lines of `lineHeight` inside `box`, the second one cut with an
// ellipsis when the text does not fit.
void drawTwoLines(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
                  double lineHeight) {
    // Only the first line goes through QTextLayout at the box width. The remainder is trimmed and
    // elided as one second line, so any text fits in two line boxes.
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    if (!first.isValid()) {
        layout.endLayout();
        return;
    }
    first.setLineWidth(box.width());
    layout.endLayout();
    const QString firstText = text.mid(first.textStart(), first.textLength()).trimmed();
    const QString rest = text.mid(first.textStart() + first.textLength()).trimmed();
    // Centres the font's height inside the line box, then moves down by the ascent to reach the
    // baseline. For example, a line height of 16.2 and a font height of 14 give 1.1 + ascent.
    const double baselineShift = (lineHeight - metrics.height()) / 2.0 + metrics.ascent();
    painter.setFont(font);
    painter.drawText(QPointF(box.left(), box.top() + baselineShift), firstText);
    if (!rest.isEmpty()) {
        const QString second = metrics.elidedText(rest, Qt::ElideRight, box.width());
        painter.drawText(QPointF(box.left(), box.top() + lineHeight + baselineShift), second);
    }
}

}  // namespace

// With a text scale of 1.25, a row with a subtitle needs 88 × 1.25 = 110.
double SettingsListTile::settingsTileMinHeight(bool hasSubtitle, double textScale) {
    return (hasSubtitle ? 88.0 : 72.0) * textScale;
}

double SettingsListTile::settingsTileSubtitleHeight(double textScale) {
    // At scale 1 this is 12 × 1.35 × 2 = 32.4. The box is always two lines high, so the title does
    // not move with the subtitle's length.
    return kSubtitleSize * kSubtitleLineHeight * textScale * 2.0;
}

SettingsListTile::SettingsListTile(QWidget* leading, const QString& title, const QString& subtitle,
                                   QWidget* trailing, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent),
      leading_(leading),
      trailing_(trailing),
      textSlot_(new QWidget(this)),
      layout_(new QHBoxLayout(this)),
      title_(title),
      subtitle_(subtitle),
      onTap_(std::move(onTap)),
      textScale_(NorrinTheme::textScale()) {
    setObjectName(QStringLiteral("settingsListTile"));
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // rows never stretch
    // The slot only reserves space and reports its geometry. Letting mouse events pass through
    // keeps clicks on the button.
    textSlot_->setAttribute(Qt::WA_TransparentForMouseEvents);
    textSlot_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout_->setContentsMargins(kHorizontalPadding, 8, kHorizontalPadding, 8);
    layout_->setSpacing(14);
    if (leading_ != nullptr) {
        layout_->addWidget(leading_, 0, Qt::AlignVCenter);
    }
    // A stretch of 1 gives the text slot all spare width, so the leading and trailing widgets keep
    // their size hints.
    layout_->addWidget(textSlot_, 1);
    if (trailing_ != nullptr) {
        layout_->addWidget(trailing_, 0, Qt::AlignVCenter);
    }
    // Every click goes through the virtual activate, so a subclass can change the tap behaviour
    // without reconnecting.
    connect(this, &QAbstractButton::clicked, this, [this] { activate(); });
    updateGeometryRules();
}

// The title does not affect the minimum height, so updateGeometryRules is not needed here.
void SettingsListTile::setTitle(const QString& title) {
    title_ = title;
    setText(title);
    setAccessibleName(title);
    update();
}

void SettingsListTile::setSubtitle(const QString& subtitle) {
    subtitle_ = subtitle;
    setAccessibleDescription(subtitle);
    updateGeometryRules();
    update();
}

void SettingsListTile::setOnTap(std::function<void()> onTap) {
    onTap_ = std::move(onTap);
    updateGeometryRules();
    update();
}

// A zero or negative scale falls back to 1.0, so heights and font sizes stay positive.
void SettingsListTile::setTextScale(double scale) {
    textScale_ = scale > 0.0 ? scale : 1.0;
    updateGeometryRules();
    update();
}

void SettingsListTile::updateGeometryRules() {
    // Subtracting 1e-9 before ceil stops floating-point noise from adding a pixel. For example, 88
    // × 1.0 computed as 88.0000000001 stays 88, while 72 × 1.1 = 79.2 still rounds up to 80.
    setMinimumHeight(static_cast<int>(
        std::ceil(settingsTileMinHeight(!subtitle_.isEmpty(), textScale_) - 1e-9)));
    // Focus and the pointing cursor are given only while an action exists, so inert rows are
    // skipped by Tab and show an arrow.
    setFocusPolicy(isActivatable() ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(isActivatable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    updateGeometry();
}

QSize SettingsListTile::sizeHint() const {
    const QSize layoutHint = layout_->sizeHint();
    // The hint is at least 240 wide and never shorter than the computed minimum height.
    return {std::max(layoutHint.width(), 240), std::max(layoutHint.height(), minimumHeight())};
}

QSize SettingsListTile::minimumSizeHint() const {
    return {layout_->minimumSize().width(), minimumHeight()};
}

void SettingsListTile::activate() {
    if (onTap_) {
        onTap_();
    }
}

QRect SettingsListTile::textArea() const {
    return textSlot_->geometry();
}

// An inert row rejects every press here, so QAbstractButton never marks it down or emits clicked.
bool SettingsListTile::hitButton(const QPoint& pos) const {
    return isActivatable() && rect().contains(pos);
}

void SettingsListTile::keyPressEvent(QKeyEvent* event) {
    // Ignoring the event lets keys on an inert row reach the parent instead of being swallowed.
    if (!isActivatable()) {
        event->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SettingsListTile::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SettingsListTile::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SettingsListTile::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The hover and press wash appears only when tapping would do something.
    if (isActivatable() && isEnabled() && (hovered_ || isDown())) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 16, 16);
        painter.fillPath(shape,
                         NorrinTheme::withOpacity(QColor(colors::kViolet), isDown() ? 0.10 : 0.05));
    }
    if (hasFocus() && isActivatable()) {
        painter.setPen(QPen(NorrinTheme::withOpacity(QColor(colors::kViolet), 0.45), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(5, 3, -5, -3), 16, 16);
    }
    const double opacity = isEnabled() ? 1.0 : 0.45;
    const QRectF area = textArea();
    const QFont titleFont = NorrinTheme::font(kTitleSize * textScale_, 700, -0.15);
    const double titleHeight = kTitleSize * kTitleLineHeight * textScale_;
    const double subtitleHeight =
        subtitle_.isEmpty() ? 0.0 : settingsTileSubtitleHeight(textScale_);
    const double gap = subtitle_.isEmpty() ? 0.0 : 3.0 * textScale_;
    // Centres the title, gap and subtitle block in the text area. At scale 1 with a subtitle, the
    // block is 17.825 + 3 + 32.4 = 53.225. In an 88-high row, the 72-high area then leaves about
    // 9.39 above it.
    const double top = area.top() + (area.height() - titleHeight - gap - subtitleHeight) / 2.0;

    const QFontMetricsF titleMetrics(titleFont);
    painter.setFont(titleFont);
    painter.setPen(NorrinTheme::withOpacity(NorrinTheme::inkOf(this), opacity));
    // The title is limited to one elided line, while the subtitle may use two.
    const QString title = titleMetrics.elidedText(title_, Qt::ElideRight, area.width());
    painter.drawText(QPointF(area.left(), top + (titleHeight - titleMetrics.height()) / 2.0 +
                                              titleMetrics.ascent()),
                     title);
    if (!subtitle_.isEmpty()) {
        const QFont subtitleFont = NorrinTheme::font(kSubtitleSize * textScale_, 500);
        painter.setPen(NorrinTheme::withOpacity(NorrinTheme::mutedOf(this), 0.92 * opacity));
        drawTwoLines(painter,
                     QRectF(area.left(), top + titleHeight + gap, area.width(), subtitleHeight),
                     subtitle_, subtitleFont, kSubtitleSize * kSubtitleLineHeight * textScale_);
    }
}

}  // namespace norrin
