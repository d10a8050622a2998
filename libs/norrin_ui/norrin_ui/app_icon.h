#pragma once

#include <QIcon>
#include <QPixmap>

namespace norrin {

// The application icon, drawn in assets/icons/corvane-app-icon.svg and bundled as PNGs of 128 and
// 512 pixels. Reading goes straight to the PNG decoder (no image-format plug-in is loaded), and
// the smaller picture is used whenever it is sharp enough, so showing the icon stays cheap.
class AppIcon {
  public:
    // The icon `side` logical pixels wide for a screen of `devicePixelRatio`; null if the
    // artwork is missing.
    static QPixmap pixmap(int side, qreal devicePixelRatio = 1.0);
    // Both sizes, for the window's title bar and task switcher.
    static QIcon windowIcon();
};

}  // namespace norrin
