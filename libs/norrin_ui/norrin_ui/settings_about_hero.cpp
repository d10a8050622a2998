/*
 * Builds a vertical header: the animated bird at size 78.4 with a fixed label, then a title and a
 * subtitle, each centred. The label colours come from the theme for this widget when it is built.
 */
#include "norrin_ui/settings_about_hero.h"

#include <QLabel>
#include <QVBoxLayout>

#include "norrin_ui/bird_loader.h"
#include "norrin_ui/theme.h"

namespace norrin {
namespace {

// The colour is set through the palette's WindowText rather than a style sheet, and the text is
// centred horizontally.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

}  // namespace

SettingsAboutHero::SettingsAboutHero(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settingsAboutHero"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(6);
    // Made before the labels so the getters return it, though it is added to the layout first.
    loader_ = new BirdLoader(78.4, QStringLiteral("Corvane"), this);
    title_ = makeLabel(title, NorrinTheme::font(20, 800, -0.3), NorrinTheme::inkOf(this), this);
    title_->setObjectName(QStringLiteral("aboutTitle"));
    subtitle_ = makeLabel(subtitle, NorrinTheme::font(14, 700), NorrinTheme::mutedOf(this), this);
    subtitle_->setObjectName(QStringLiteral("aboutSubtitle"));
    // Only the bird needs AlignHCenter; the labels fill the width and centre their own text.
    layout->addWidget(loader_, 0, Qt::AlignHCenter);
    layout->addWidget(title_);
    layout->addWidget(subtitle_);
}

}  // namespace norrin
