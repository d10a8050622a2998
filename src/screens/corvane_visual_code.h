#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QWidget>

namespace norrin {
class BirdLoader;
class CircularCodeGlare;
}  // namespace norrin

namespace corvane {

// Shows a 77-byte packet as the circular code in a fixed size × size box. The code is encoded,
// rasterised, PNG-encoded and turned into a ready-to-paint image at the box's device pixels in a
// background worker; the UI thread only paints the finished image. A loader shows until the
// first raster arrives; a failed raster (a packet of the wrong length) leaves the loader and says
// nothing. A newer request always wins over an older one still in the worker.
class CorvaneVisualCode : public QWidget {
    Q_OBJECT
  public:
    // Side of the loader shown until the raster arrives.
    static constexpr double kLoaderSize = 40.0;

    // A display of `blob` in a `size` × `size` box (logical pixels).
    explicit CorvaneVisualCode(QByteArray blob, int size = 240, QWidget* parent = nullptr);
    ~CorvaneVisualCode() override;

    // The raster side for a box of `size` at `devicePixelRatio`: 2.5 raster pixels per device
    // pixel, between 640 and 1600.
    static int rasterSide(double devicePixelRatio, int size);

    // Shows another packet: a new raster is requested at once, superseding any in flight.
    void setBlob(QByteArray blob);
    // The packet shown (or being rasterised).
    const QByteArray& blob() const { return blob_; }
    // The box side in logical pixels.
    int codeSize() const { return size_; }
    // True once a raster is shown (a new packet's raster replaces it when it arrives).
    bool hasRaster() const { return !image_.isNull(); }
    // The PNG of the raster shown (empty until one arrived).
    const QByteArray& png() const { return png_; }
    // The image painted (device pixels, carrying its device pixel ratio); null until one arrived.
    const QImage& image() const { return image_; }
    // Requests made so far; each supersedes the ones before it.
    int requestCount() const { return requests_; }
    // The light sweep over the code (hidden until a raster is shown).
    norrin::CircularCodeGlare* glare() const { return glare_; }

    QSize sizeHint() const override { return {size_, size_}; }

  signals:
    // A raster arrived for the newest request and is shown.
    void rasterShown();

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Requests a raster unless one of the current packet at the current pixel ratio is shown
    // or requested (`force` requests anyway).
    void ensureRaster(bool force = false);
    QCoro::Task<> rasterise(QByteArray blob, int side, double ratio, int request);
    void layoutChildren();

    QByteArray blob_;
    int size_;
    int requests_ = 0;
    QByteArray requestedBlob_;    // the packet of the latest request
    double requestedRatio_ = 0;   // the pixel ratio of the latest request
    QByteArray png_;              // the PNG of the shown raster
    QImage image_;                // the shown raster, ready to paint
    norrin::BirdLoader* loader_;  // shown until a raster arrives
    norrin::CircularCodeGlare* glare_;
};

}  // namespace corvane
