/*
 * Keeps a page's column centred and capped in width by rewriting its side margins each time the
 * scroll area's viewport is resized. A WidthKeeper owned by the scroll area watches the viewport.
 */
#include "norrin_ui/content_width.h"

#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <algorithm>

namespace norrin {
namespace {

// Resets the column's side margins whenever the viewport is resized.
class WidthKeeper : public QObject {
  public:
    WidthKeeper(QScrollArea* scroll, QLayout* column, int minimumSide)
        : QObject(scroll), scroll_(scroll), column_(column), minimumSide_(minimumSide) {
        scroll->viewport()->installEventFilter(this);
        apply();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            apply();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    void apply() {
        if (!scroll_ || !column_) {
            return;
        }
        const int side = centredSideMargin(scroll_->viewport()->width(), minimumSide_);
        const QMargins margins = column_->contentsMargins();
        // Margins are set only when they change, so repeated resizes don't relayout the column
        // needlessly.
        if (margins.left() != side || margins.right() != side) {
            column_->setContentsMargins(side, margins.top(), side, margins.bottom());
        }
    }

    QPointer<QScrollArea> scroll_;
    QPointer<QLayout> column_;
    int minimumSide_;
};

}  // namespace

int centredSideMargin(int width, int minimum) {
    // The margin is half the overflow, in integer division. Width 1000 gives 120; width 700 gives
    // −30, which is raised to the minimum.
    return std::max(minimum, (width - kMaxContentWidth) / 2);
}

void keepContentWidth(QScrollArea* scroll, QLayout* column, int minimumSide) {
    new WidthKeeper(scroll, column, minimumSide);
}

}  // namespace norrin
