/*
 * Builds a page from an ambient background, a 56-high app bar and a body. The scaffold has no
 * layout of its own: resizeEvent places all three children on each resize, with the background
 * lowered beneath the others. The back button emits backRequested and then runs the optional
 * onBack_ callback. fillWithScrollingPage wraps content in a frameless scroll area and fills a
 * page with such a scaffold.
 */
#include "norrin_ui/settings_page_scaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "norrin_ui/content_width.h"
#include "norrin_ui/material_icons.h"
#include "norrin_ui/settings_ambient_background.h"
#include "norrin_ui/theme.h"

namespace norrin {

SettingsPageScaffold::SettingsPageScaffold(const QString& title, QWidget* body,
                                           const QList<QWidget*>& actions, QWidget* parent)
    : QWidget(parent),
      background_(new SettingsAmbientBackground(this)),
      appBar_(new QWidget(this)),
      back_(new QToolButton(appBar_)),
      title_(new QLabel(title, appBar_)),
      body_(body != nullptr ? body : new QWidget) {
    setObjectName(QStringLiteral("settingsPageScaffold"));
    setAccessibleName(title);
    appBar_->setObjectName(QStringLiteral("settingsAppBar"));
    auto* bar = new QHBoxLayout(appBar_);
    bar->setContentsMargins(8, 0, 12, 0);
    bar->setSpacing(4);

    // The ink colour is read once here, so the back icon and title keep the colours of the theme
    // in use at construction.
    const QColor ink = NorrinTheme::inkOf(this);
    back_->setObjectName(QStringLiteral("backButton"));
    back_->setIcon(MaterialIcons::icon(QStringLiteral("arrow_back_ios_new"), ink, 20));
    back_->setIconSize(QSize(20, 20));
    back_->setFixedSize(40, 40);
    back_->setAccessibleName(QStringLiteral("Back"));
    back_->setToolTip(QStringLiteral("Back"));
    back_->setCursor(Qt::PointingHandCursor);
    // The signal is emitted before the callback, so connected slots run before onBack_.
    connect(back_, &QToolButton::clicked, this, [this] {
        emit backRequested();
        if (onBack_) {
            onBack_();
        }
    });

    title_->setObjectName(QStringLiteral("pageTitle"));
    title_->setFont(NorrinTheme::font(20, 700, -0.2));
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, ink);
    title_->setPalette(palette);

    bar->addWidget(back_);
    bar->addSpacing(4);
    bar->addWidget(title_, 1);
    for (QWidget* action : actions) {
        bar->addWidget(action);
    }
    // Reparenting makes the scaffold own the body and show it inside its own coordinates.
    body_->setParent(this);
    // Lowering puts the background beneath the app bar and body, which are positioned only by
    // resizeEvent.
    background_->lower();
}

void SettingsPageScaffold::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    background_->setGeometry(rect());
    appBar_->setGeometry(0, 0, width(), kAppBarHeight);
    // The body's height is clamped at 0, so a page shorter than the app bar, for example 40 high,
    // gives an empty body rather than a negative size.
    body_->setGeometry(0, kAppBarHeight, width(), std::max(0, height() - kAppBarHeight));
}

SettingsPageScaffold* fillWithScrollingPage(QWidget* page, const QString& title, QWidget* content,
                                            QLayout* column, std::function<void()> onBack) {
    auto* scroll = new QScrollArea;
    // A resizable widget lets the content follow the viewport's width while it scrolls vertically.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    keepContentWidth(scroll, column, 20);
    auto* scaffold = new SettingsPageScaffold(title, scroll);
    scaffold->setOnBack(std::move(onBack));
    // `page` must not already have a layout, or this new one cannot be installed on it.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    return scaffold;
}

}  // namespace norrin
