#pragma once

#include <QWidget>

namespace norrin {

// The page's soft light: a full-page radial gradient over the page background, violet tint near
// the top-left fading through sky blue into the background. Takes no input.
class SettingsAmbientBackground : public QWidget {
    Q_OBJECT
  public:
    // A background filling `parent` (the owner keeps its geometry in step).
    explicit SettingsAmbientBackground(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace norrin
