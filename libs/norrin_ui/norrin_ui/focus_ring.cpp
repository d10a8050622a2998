/*
 * Draws a rounded ring around a widget that gained focus from the keyboard, using one event filter
 * installed on the application. Focus events choose the mode and the target. attach creates or
 * reuses a RingFrame sibling in the target's parent, and place sizes and raises it. Move, resize,
 * show and hide events of the target keep the ring in step. The contrast helpers compute WCAG
 * luminance and ratio for checking the ring colour.
 */
#include "norrin_ui/focus_ring.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolButton>
#include <cmath>

namespace norrin {
namespace {

// Draws the ring; takes no input and is invisible to accessibility services.
class RingFrame : public QWidget {
  public:
    explicit RingFrame(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("norrinFocusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    double radius = 12.0;

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double half = FocusRing::kWidth / 2.0;
        // The box is inset by half the stroke so the whole line stays inside the widget. The
        // radius is capped at half the shorter side, which keeps thin boxes fully rounded.
        const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
        const double r = std::min(radius, std::min(box.width(), box.height()) / 2.0);
        painter.setPen(QPen(QColor::fromRgba(FocusRing::kColor), FocusRing::kWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, r, r);
    }
};

bool isTextEntry(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
           qobject_cast<const QTextEdit*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr;
}

double channel(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// Each sRGB channel in [0, 1] is made linear first, then the three linear channels are weighted.
double luminance(const QColor& color) {
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

}  // namespace

FocusRing::FocusRing() {
    qApp->installEventFilter(this);
}

FocusRing& FocusRing::instance() {
    // The ring is created once and parented to qApp, so it is deleted with the application. The
    // first call needs the application object to exist.
    static FocusRing* ring = [] {
        auto* made = new FocusRing;
        made->setParent(qApp);
        return made;
    }();
    return *ring;
}

double FocusRing::contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 keeps the ratio finite. White on black gives (1 + 0.05) / (0 + 0.05) = 21, and
    // equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::FocusIn: {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget == nullptr || widget == frame_) {
                break;
            }
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                reason == Qt::ShortcutFocusReason) {
                keyboardMode_ = true;
            } else if (reason == Qt::MouseFocusReason) {
                keyboardMode_ = false;
            }
            // A window coming back or a popup closing keeps the mode it had.
            if (keyboardMode_ && !isTextEntry(widget)) {
                attach(widget);
            } else {
                detach();
            }
            break;
        }
        case QEvent::FocusOut:
            if (watched == target_) {
                detach();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            if (watched == target_) {
                place();
            }
            break;
        case QEvent::Hide:
            if (watched == target_ && frame_) {
                frame_->hide();
            }
            break;
        case QEvent::MouseButtonPress:
            // A click anywhere hands focus back to the pointer's way of working.
            if (keyboardMode_ && watched->isWidgetType()) {
                keyboardMode_ = false;
                detach();
            }
            break;
        default:
            break;
    }
    // Every event still reaches its receiver; the filter only observes.
    return QObject::eventFilter(watched, event);
}

void FocusRing::attach(QWidget* widget) {
    QWidget* parent = widget->parentWidget();
    // The ring is placed in the target's parent coordinates, so a window or a widget with no
    // parent gets none.
    if (parent == nullptr || widget->isWindow()) {
        detach();
        return;
    }
    target_ = widget;
    // A frame in another parent is deleted and made anew in the target's parent. Deleting a null
    // pointer does nothing.
    if (!frame_ || frame_->parentWidget() != parent) {
        delete frame_;
        frame_ = new RingFrame(parent);
    }
    place();
}

void FocusRing::detach() {
    target_ = nullptr;
    if (frame_) {
        frame_->hide();
    }
}

void FocusRing::place() {
    if (!target_ || !frame_) {
        return;
    }
    // The outset is 5: a gap of 3 plus a stroke of 2.
    const int outset = kGap + kWidth;
    // Clipped to the parent so that a control flush with its parent's edge keeps a visible ring.
    const QRect ring = target_->geometry().adjusted(-outset, -outset, outset, outset) &
                       frame_->parentWidget()->rect();
    auto* frame = static_cast<RingFrame*>(frame_.data());
    const int side = std::min(target_->width(), target_->height());
    // Round buttons get a round ring; everything else follows the kit's 16-unit corners.
    const bool round = qobject_cast<QToolButton*>(target_) != nullptr &&
                       std::abs(target_->width() - target_->height()) <= 2;
    // For example, a 40 × 40 tool button gets radius 20 + 5 = 25, and other controls get 16 + 5 =
    // 21. RingFrame then caps the radius at half its inset box.
    frame->radius = round ? side / 2.0 + outset : 16.0 + outset;
    frame->setGeometry(ring);
    frame->setVisible(target_->isVisible());
    // The ring is raised above its siblings so neighbouring controls don't cover it.
    frame->raise();
    frame->update();
}

}  // namespace norrin
