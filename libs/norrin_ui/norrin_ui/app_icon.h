#pragma once

#include <QIcon>
#include <QPixmap>

namespace norrin {

// The application icon, drawn in assets/icons/corvane-app-icon.svg: a 512-pixel PNG, and 128- and
// 256-pixel pictures packed as ready pixels (norrin_ui/packed_image.h): the small one serves
// whenever it is sharp enough, so the brand mark of the first frame costs no image decoding, and
// both make the window icon.
class AppIcon {
  public:
    // The icon `side` logical pixels wide for a screen of `devicePixelRatio`; null if the
    // artwork is missing.
    static QPixmap pixmap(int side, qreal devicePixelRatio = 1.0);
    // The icon at 128 and 256 pixels, for the window's title bar and task switcher.
    static QIcon windowIcon();
};

}  // namespace norrin
