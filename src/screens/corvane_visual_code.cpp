#include "screens/corvane_visual_code.h"

#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/worker.h"
#include "norrin_ui/bird_loader.h"
#include "norrin_ui/circular_code_glare.h"
#include "norrin_visual_code/visual_code_encoder.h"
#include "norrin_visual_code/visual_code_image_io.h"
#include "norrin_visual_code/visual_code_raster.h"

namespace corvane {
namespace {

// What the worker hands back: the raster's PNG and the image to paint.
struct Raster {
    QByteArray png;
    QImage image;
};

// Encodes, rasterises and PNG-encodes the packet at `side`, then scales the picture to the box's
// `devicePixels` and converts it to the format the painter draws without conversion. Runs in a
// worker on copies; throws for a packet of the wrong length.
Raster rasterInWorker(const QByteArray& blob, int side, int devicePixels, double ratio) {
    const norrin::VisualCodeEncoder encoder;
    const std::span<const std::uint8_t> packet(reinterpret_cast<const std::uint8_t*>(blob.data()),
                                               static_cast<std::size_t>(blob.size()));
    const norrin::VisualCodeRgbImage rgb =
        norrin::VisualCodeRaster::render(encoder.encodeToBits(packet), side);
    const std::vector<std::uint8_t> png = norrin::VisualCodeImageIo::encodePng(rgb);
    const QImage full(rgb.pixels.data(), rgb.width, rgb.height, rgb.width * 3,
                      QImage::Format_RGB888);
    QImage ready =
        full.scaled(devicePixels, devicePixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ready.setDevicePixelRatio(ratio);
    return Raster{
        QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size())),
        std::move(ready)};
}

}  // namespace

CorvaneVisualCode::CorvaneVisualCode(QByteArray blob, int size, QWidget* parent)
    : QWidget(parent),
      blob_(std::move(blob)),
      size_(size),
      loader_(new norrin::BirdLoader(kLoaderSize, QStringLiteral("Loading"), this)),
      glare_(new norrin::CircularCodeGlare(this)) {
    setObjectName(QStringLiteral("corvaneVisualCode"));
    setFixedSize(size_, size_);
    setAccessibleName(QStringLiteral("Circular code"));
    glare_->hide();
    layoutChildren();
}

CorvaneVisualCode::~CorvaneVisualCode() = default;

int CorvaneVisualCode::rasterSide(double devicePixelRatio, int size) {
    const long side = std::lround(devicePixelRatio * size * 2.5);
    return static_cast<int>(std::clamp(side, 640L, 1600L));
}

void CorvaneVisualCode::setBlob(QByteArray blob) {
    blob_ = std::move(blob);
    ensureRaster(true);
}

void CorvaneVisualCode::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ensureRaster();
}

void CorvaneVisualCode::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void CorvaneVisualCode::layoutChildren() {
    const QSize bird = loader_->sizeHint();
    loader_->setGeometry((width() - bird.width()) / 2, (height() - bird.height()) / 2, bird.width(),
                         bird.height());
    glare_->setGeometry(rect());
}

void CorvaneVisualCode::ensureRaster(bool force) {
    const double ratio = devicePixelRatioF();
    if (!force && requests_ > 0 && requestedBlob_ == blob_ && requestedRatio_ == ratio) {
        return;
    }
    requestedBlob_ = blob_;
    requestedRatio_ = ratio;
    ++requests_;
    rasterise(blob_, rasterSide(ratio, size_), ratio, requests_);
}

QCoro::Task<> CorvaneVisualCode::rasterise(QByteArray blob, int side, double ratio, int request) {
    const QPointer<CorvaneVisualCode> self(this);
    const int devicePixels = static_cast<int>(std::lround(size_ * ratio));
    Raster raster;
    try {
        QCoro::Task<Raster> working = runInWorker([blob, side, devicePixels, ratio] {
            return rasterInWorker(blob, side, devicePixels, ratio);
        });
        raster = co_await std::move(working);
    } catch (...) {
        co_return;  // no raster: the loader stays, nothing is said
    }
    if (!self || self->requests_ != request || self->requestedBlob_ != blob) {
        co_return;  // the page went, or a newer request supersedes this one
    }
    self->png_ = std::move(raster.png);
    self->image_ = std::move(raster.image);
    self->loader_->hide();
    self->glare_->show();
    self->glare_->raise();
    self->update();
    emit self->rasterShown();
}

void CorvaneVisualCode::paintEvent(QPaintEvent* /*event*/) {
    if (requests_ > 0 && devicePixelRatioF() != requestedRatio_) {
        // Moved to a screen of another pixel ratio: a sharp raster for it follows.
        QMetaObject::invokeMethod(
            this, [this] { ensureRaster(); }, Qt::QueuedConnection);
    }
    if (image_.isNull()) {
        return;
    }
    // The image already has the box's device pixels: it is drawn without scaling.
    QPainter painter(this);
    painter.drawImage(QRectF(0, 0, size_, size_), image_);
}

}  // namespace corvane
