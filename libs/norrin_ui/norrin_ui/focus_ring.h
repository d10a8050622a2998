#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace norrin {

// The keyboard focus indicator of every control: a 2-unit rounded ring drawn 3 units outside the
// focused control, above its neighbours. It follows focus that arrives from the keyboard (Tab,
// Backtab, shortcuts) and hides when the pointer moves focus, so clicks leave no ring behind.
// Text fields are left alone: their own focused border already marks them.
class FocusRing : public QObject {
    Q_OBJECT
  public:
    // The ring's colour: a deep violet with at least 3:1 contrast against every surface of the
    // kit (page, panel, app bar, pastel tints) and against the brand violet of filled buttons.
    static constexpr QRgb kColor = 0xFF2E2290;
    // Width of the ring's stroke.
    static constexpr int kWidth = 2;
    // Gap between the control's edge and the ring.
    static constexpr int kGap = 3;

    // The one ring of the application, created on first use and watching every widget.
    static FocusRing& instance();
    // The widget the ring surrounds now, or nullptr when none is shown.
    QWidget* target() const { return target_; }
    // WCAG contrast ratio between two opaque colours (1 to 21).
    static double contrastRatio(const QColor& a, const QColor& b);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    FocusRing();
    void attach(QWidget* widget);
    void detach();
    void place();

    QPointer<QWidget> target_;
    QPointer<QWidget> frame_;  // the painted ring, a sibling of the target
    bool keyboardMode_ = false;
};

}  // namespace norrin
