#pragma once

#include <QPixmap>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <array>
#include <optional>

namespace norrin {

// The kit's progress indicator: a bird of three layers (left wing, body, right wing) that bobs
// (350 ms each way) and flaps (120 ms each way). With reduced motion it shows the body alone,
// still. It occupies size × 1.28 size and announces its label to accessibility services.
class BirdLoader : public QWidget {
    Q_OBJECT
  public:
    // Bob and flap half-periods in milliseconds.
    static constexpr int kBobMs = 350;
    static constexpr int kFlapMs = 120;
    // Resource paths of the three layers, in stacking order (256 pixels square).
    static const std::array<QString, 3>& layerPaths();
    // The same layers drawn at 96 pixels, packed as ready pixels (norrin_ui/packed_image.h);
    // used while the bird needs no more than that.
    static const std::array<QString, 3>& smallLayerPaths();

    // A loader of `size` logical pixels announcing `label`.
    explicit BirdLoader(double size = 40.0, const QString& label = QStringLiteral("Loading"),
                        QWidget* parent = nullptr);
    // The bird's square side.
    double birdSize() const { return size_; }
    // Changes the size (the layer images are made again).
    void setBirdSize(double size);
    // The label announced to accessibility services.
    QString label() const { return accessibleName(); }
    // True while the animation clock runs.
    bool isAnimating() const;
    // True when reduced motion makes the loader a still body image.
    bool isStill() const;
    // Stops the clock and shows one pose: `bob` and `flap` are controller values in [0, 1]
    // (used to render still pictures of the loader).
    void showPose(double bob, double flap);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void updatePlayback();
    void ensureLayers();
    // The eased back-and-forth value of a controller with half-period `halfMs` at `elapsedMs`.
    static double controllerValue(int elapsedMs, int halfMs);

    double size_;
    QVariantAnimation clock_;
    std::optional<std::pair<double, double>> pose_;
    std::array<QPixmap, 3> layers_;
    double layersSize_ = -1.0;
    qreal layersRatio_ = 0.0;
};

}  // namespace norrin
