/*
 * Shows a modal dialog inside the host's own top-level window instead of as a separate window. The
 * dialog widget is a child of that window and covers its whole rect: it paints a translucent dim
 * layer and a shadow, and centres a rounded white card holding a text column and a right-aligned
 * row of buttons. The constructor builds the card and leaves everything hidden. Callers add
 * actions, and optionally an icon or content, then call open, which sizes the card and sets focus.
 * Buttons, Escape and presses outside the card all end in done, which acts only once, emits
 * finished and schedules deletion.
 */
#include "norrin_ui/norrin_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "norrin_ui/soft_shadow.h"
#include "norrin_ui/theme.h"

namespace norrin {
namespace {

// One radius shared by the card's fill and by the shadow, so the two outlines line up.
constexpr double kRadius = 28.0;

// The white card itself.
class DialogCard : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    // Fills only the rounded shape, so the dim layer and shadow painted by the dialog behind it
    // still show at the corners.
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        painter.fillPath(shape, Qt::white);
    }
};

// The colour goes in through the palette's WindowText. An empty string hides the label, so a
// dialog with no title or no text leaves no blank row or spacing in the layout.
QLabel* makeText(const QString& text, const char* role, const QFont& font, const QColor& color,
                 QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setProperty("norrinRole", role);
    label->setFont(font);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setVisible(!text.isEmpty());
    return label;
}

}  // namespace

// Parenting to host->window() lets the dialog overlay the whole window. A null host gives a
// parentless widget with a null window_, so placeCard does nothing and no filter is installed.
NorrinDialog::NorrinDialog(QWidget* host, const QString& title, const QString& text)
    : QWidget(host != nullptr ? host->window() : nullptr),
      window_(host != nullptr ? host->window() : nullptr),
      card_(new DialogCard(this)),
      cardLayout_(new QVBoxLayout(card_)),
      actions_(new QHBoxLayout) {
    setObjectName(QStringLiteral("norrinDialog"));
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    card_->setObjectName(QStringLiteral("dialogCard"));
    cardLayout_->setContentsMargins(0, 0, 0, 0);
    cardLayout_->setSpacing(0);
    // Holds, from the top: an optional icon (inserted at index 0), the title, the text, then any
    // content appended later.
    textLayout_ = new QVBoxLayout;
    textLayout_->setContentsMargins(24, 24, 24, 8);
    textLayout_->setSpacing(12);
    cardLayout_->addLayout(textLayout_);
    auto* titleLabel = makeText(title, "dialogTitle", NorrinTheme::font(18, 700),
                                QColor(colors::kInkLight), card_);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    auto* textLabel = makeText(text, "dialogContent", NorrinTheme::font(15, 400),
                               QColor(colors::kMutedLight), card_);
    textLabel->setObjectName(QStringLiteral("dialogText"));
    textLayout_->addWidget(titleLabel);
    textLayout_->addWidget(textLabel);
    // Actions inset 16, 8, 16, 16 from the card's edges.
    actions_->setContentsMargins(16, 8, 16, 16);
    actions_->setSpacing(8);
    // The stretch sits first, so buttons appended after it are pushed to the right edge.
    actions_->addStretch(1);
    cardLayout_->addLayout(actions_);
    // Needed so the window's resizes reach eventFilter and the card can be re-centred.
    if (window_) {
        window_->installEventFilter(this);
    }
    // Stays hidden until open.
    hide();
}

QPushButton* NorrinDialog::addAction(const QString& text, int result, bool primary) {
    auto* button = new QPushButton(text, card_);
    button->setProperty("norrinVariant", primary ? "filled" : "text");
    if (primary) {
        button->setStyleSheet(QStringLiteral("padding: 10px 20px; border-radius: 20px;"));
    }
    button->setCursor(Qt::PointingHandCursor);
    // The result is captured by value. Using `this` as the context ends the connection when the
    // dialog is deleted.
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    actions_->addWidget(button);
    buttons_.append(button);
    return button;
}

// Reparenting to the card makes it the owner; index 0 puts the icon above the title.
void NorrinDialog::setIcon(QWidget* icon) {
    icon->setParent(card_);
    textLayout_->insertWidget(0, icon, 0, Qt::AlignLeft);
}

// The layout already sits on the card, so adding the widget reparents it there, below the title,
// the text and any earlier content.
void NorrinDialog::setContent(QWidget* content) {
    textLayout_->addWidget(content);
}

void NorrinDialog::open() {
    // The card is placed before show, so the first frame already has it centred; raise keeps the
    // overlay above the window's other children.
    placeCard();
    show();
    raise();
    if (!buttons_.isEmpty()) {
        // The last button added is the rightmost one.
        buttons_.last()->setFocus();
    } else {
        setFocus();
    }
}

void NorrinDialog::done(int result) {
    // Without this guard, a second click or an Escape that arrives before the deferred delete
    // would emit finished again with a different result.
    if (finished_) {
        return;
    }
    finished_ = true;
    hide();
    emit finished(result);
    // Deferred because done is usually reached from inside this widget's own click or event
    // handlers.
    deleteLater();
}

// Example: a 400×700 window gives available 336 and card width 336; a 1000-wide window is capped
// at 440. With a wrapped height of 300, the card sits at (32, 200).
void NorrinDialog::placeCard() {
    if (!window_) {
        return;
    }
    setGeometry(window_->rect());
    // Dialog inset: 32 horizontally and 24 vertically from the window's edges.
    const int available = std::max(0, width() - 64);
    const int cardWidth = std::min(available, 440);
    card_->setFixedWidth(cardWidth);
    const int cardHeight =
        std::min(card_->heightForWidth(cardWidth) > 0 ? card_->heightForWidth(cardWidth)
                                                      : card_->sizeHint().height(),
                 std::max(0, height() - 48));
    card_->setFixedHeight(cardHeight);
    card_->move((width() - cardWidth) / 2, (height() - cardHeight) / 2);
}

bool NorrinDialog::eventFilter(QObject* watched, QEvent* event) {
    // Only while visible: a hidden dialog is placed again by open.
    if (watched == window_ && event->type() == QEvent::Resize && isVisible()) {
        placeCard();
    }
    // The base result lets the window still handle its own resize.
    return QWidget::eventFilter(watched, event);
}

void NorrinDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        done(kDismissed);
        return;
    }
    QWidget::keyPressEvent(event);
}

void NorrinDialog::mousePressEvent(QMouseEvent* event) {
    // The press position and the card geometry are both in the dialog's coordinates. A press on
    // the card's background falls through to the base handler and does not close the dialog.
    if (!card_->geometry().contains(event->position().toPoint())) {
        done(kDismissed);
        return;
    }
    QWidget::mousePressEvent(event);
}

void NorrinDialog::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The dim layer is painted over the whole window rect.
    painter.fillRect(rect(), QColor(0x1A, 0x14, 0x30, 0x66));
    // Elevation 12: a wide violet shadow at 22 %.
    SoftShadow::paint(painter, QRectF(card_->geometry()), kRadius,
                      NorrinTheme::withOpacity(QColor(colors::kViolet), 0.22), 18.0, QPointF(0, 8));
}

}  // namespace norrin
