/*
 * Maps icon names to code points of the bundled Material icon font, and turns them into fonts,
 * painted glyphs and tinted icons. paint draws through a QRawFont opened from the resource.
 * drawMask uses paint to render a white glyph, and mask prefers a prepacked picture of the same
 * name, size and ratio over drawing. icon tints that mask in the requested colour and a fixed
 * disabled colour, and caches the result for the life of the application object.
 */
#include "norrin_ui/material_icons.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QRawFont>

#include "norrin_ui/packed_image.h"
#include "norrin_ui/resource_bytes.h"

namespace norrin {
namespace {

// The names the screens use, with their code points in the Material icon font.
const QHash<QString, char32_t>& table() {
    static const QHash<QString, char32_t> map = {
        {"account_circle", 0xe853},
        {"add", 0xe145},
        {"add_circle", 0xe147},
        {"admin_panel_settings", 0xef3d},
        {"arrow_back", 0xe5c4},
        {"arrow_back_ios_new", 0xe2ea},
        {"arrow_forward", 0xe5c8},
        {"auto_awesome", 0xe65f},
        {"backup", 0xe864},
        {"brightness_auto", 0xe1ab},
        {"camera_alt", 0xe3b0},
        {"casino", 0xeb40},
        {"check", 0xe5ca},
        {"check_circle", 0xe86c},
        {"chevron_right", 0xe5cc},
        {"close", 0xe5cd},
        {"cloud", 0xe2bd},
        {"cloud_done", 0xe2bf},
        {"cloud_download", 0xe2c0},
        {"cloud_upload", 0xe2c3},
        {"content_copy", 0xe14d},
        {"dark_mode", 0xe51c},
        {"delete", 0xe872},
        {"delete_outline", 0xe92e},
        {"devices", 0xe1b1},
        {"download", 0xf090},
        {"edit", 0xe3c9},
        {"error", 0xe000},
        {"error_outline", 0xe001},
        {"file_download", 0xe2c4},
        {"file_upload", 0xe2c6},
        {"fingerprint", 0xe90d},
        {"folder_open", 0xe2c8},
        {"help_outline", 0xe8fd},
        {"history", 0xe889},
        {"image", 0xe3f4},
        {"info", 0xe88e},
        {"info_outline", 0xe88f},
        {"key", 0xe73c},
        {"language", 0xe894},
        {"light_mode", 0xe518},
        {"link", 0xe157},
        {"lock", 0xe897},
        {"lock_clock", 0xef57},
        {"lock_outline", 0xe899},
        {"login", 0xea77},
        {"logout", 0xe9ba},
        {"more_vert", 0xe5d4},
        {"notifications", 0xe7f4},
        {"palette", 0xe40a},
        {"password", 0xf042},
        {"person", 0xe7fd},
        {"person_off", 0xe510},
        {"phonelink_lock", 0xe0dc},
        {"photo_camera", 0xe412},
        {"pin", 0xf045},
        {"qr_code_scanner", 0xf206},
        {"refresh", 0xe5d5},
        {"restore", 0xe8b3},
        {"schedule", 0xe8b5},
        {"search", 0xe8b6},
        {"security", 0xe32a},
        {"settings", 0xe8b8},
        {"shield", 0xe9e0},
        {"sync", 0xe627},
        {"system_update", 0xe62a},
        {"timer", 0xe425},
        {"update", 0xe923},
        {"upload", 0xf09b},
        {"verified", 0xef76},
        {"verified_user", 0xe8e8},
        {"visibility", 0xe8f4},
        {"visibility_off", 0xe8f5},
        {"vpn_key", 0xe0da},
        {"warning_amber", 0xf083},
    };
    return map;
}

constexpr const char* kFontFile = ":/norrin_ui/fonts/MaterialIcons-Regular.ttf";

const QString& iconFamily() {
    // The font is registered once from the resource bytes. If registration yields no family, the
    // name "Material Icons" is used as is.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFontFromData(
            resourceBytes(QString::fromLatin1(kFontFile)));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
    }();
    return family;
}

// The bundled font itself, opened straight from the resource: painting with it never goes
// through the font matcher, so an installed font of the same family cannot stand in for it.
QRawFont rawFont(double pixelSize) {
    static const QRawFont base(resourceBytes(QString::fromLatin1(kFontFile)), 24.0);
    // One QRawFont is kept per distinct pixel size, copied from a 24-pixel base, for the rest of
    // the program.
    static QHash<double, QRawFont> sized;
    auto it = sized.find(pixelSize);
    if (it == sized.end()) {
        QRawFont font = base;
        font.setPixelSize(pixelSize);
        it = sized.insert(pixelSize, font);
    }
    return *it;
}

}  // namespace

char32_t MaterialIcons::codePoint(const QString& name) {
    // An unknown name gives 0, which glyph turns into an empty string, so paint draws nothing.
    return table().value(name, 0);
}

QStringList MaterialIcons::names() {
    // The keys are sorted because QHash returns them in no fixed order.
    QStringList list = table().keys();
    list.sort();
    return list;
}

QString MaterialIcons::glyph(const QString& name) {
    const char32_t point = codePoint(name);
    if (point == 0) {
        return {};
    }
    return QString::fromUcs4(&point, 1);
}

QFont MaterialIcons::font(double pixelSize) {
    QFont font(iconFamily());
    // Points are 0.75 per pixel, the 72 / 96 ratio, so 24 pixels become 18 points. NoFontMerging
    // stops missing glyphs from being taken from other fonts.
    font.setPointSizeF(pixelSize * 0.75);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

void MaterialIcons::paint(QPainter& painter, const QRectF& box, const QString& name,
                          const QColor& color, double pixelSize) {
    const QRawFont font = rawFont(pixelSize);
    const QList<quint32> glyphs =
        font.isValid() ? font.glyphIndexesForString(glyph(name)) : QList<quint32>();
    if (glyphs.isEmpty()) {
        return;
    }
    const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes(glyphs);
    // The run holds one glyph at its own origin; drawGlyphRun places that origin on the baseline
    // computed below.
    run.setPositions({QPointF(0, 0)});
    // Centred like centred text: half the advance left of the middle, the baseline half the
    // line's height below the top of the centred line.
    const double width = advances.isEmpty() ? 0.0 : advances.first().x();
    // For example, take a 24-pixel box centred at (12, 12) with advance 24, ascent 20 and descent
    // 4. The pen starts at x 0, and the baseline sits at y 12 + 8 = 20.
    const QPointF baseline(box.center().x() - width / 2.0,
                           box.center().y() + (font.ascent() - font.descent()) / 2.0);
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    painter.drawGlyphRun(baseline, run);
    painter.restore();
}

QIcon MaterialIcons::icon(const QString& name, const QColor& color, int pixelSize) {
    // This is the application's device pixel ratio, or 1 when there is no GUI application. It is
    // part of the cache key, so each ratio gets its own pictures.
    const qreal ratio = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
    // Drawn once per look and shared: a list shows the same few icons on every row. The
    // pictures go with the application object.
    static QHash<QString, QIcon>* made = nullptr;
    if (made == nullptr) {
        made = new QHash<QString, QIcon>;
        // The cache is freed when the core application is destroyed and set back to null, so a
        // later application starts a new cache.
        qAddPostRoutine([] {
            delete made;
            made = nullptr;
        });
    }
    // For example, "add" in opaque white at 24 pixels and ratio 2 is keyed add|4294967295|24|2.
    const QString key =
        QStringLiteral("%1|%2|%3|%4").arg(name).arg(color.rgba()).arg(pixelSize).arg(ratio);
    if (const auto it = made->constFind(key); it != made->constEnd()) {
        return *it;
    }
    // The white mask in the icon's colour: the same pixels as the glyph drawn in that colour.
    QImage picture = mask(name, pixelSize, ratio);  // a copy of a packed one once painted
    {
        QPainter tint(&picture);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The painter works in logical units on an image with a device pixel ratio, so the fill
        // covers deviceIndependentSize. SourceIn keeps each pixel's alpha and replaces its colour.
        tint.fillRect(QRect(QPoint(0, 0), picture.deviceIndependentSize().toSize()), color);
    }
    const QPixmap pixmap = QPixmap::fromImage(std::move(picture));
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    QPixmap disabled = pixmap;
    {
        QPainter painter(&disabled);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The disabled picture repaints the same shape in a fixed lavender, whatever colour was
        // requested.
        painter.fillRect(disabled.rect(), QColor(0xB9, 0xB3, 0xD6));
    }
    icon.addPixmap(disabled, QIcon::Disabled);
    made->insert(key, icon);
    return icon;
}

QString MaterialIcons::packedMaskPath(const QString& name, int pixelSize, qreal ratio) {
    return QStringLiteral(":/norrin_ui/packed/icons/%1-%2@%3x.argb")
        .arg(name)
        .arg(pixelSize)
        .arg(ratio);
}

QImage MaterialIcons::drawMask(const QString& name, int pixelSize, qreal ratio) {
    // This is a transparent square of pixelSize × ratio device pixels. The glyph is drawn in white
    // at the logical size, so only its alpha carries the shape.
    QImage picture(QSize(pixelSize, pixelSize) * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    paint(painter, QRectF(0, 0, pixelSize, pixelSize), name, Qt::white, pixelSize);
    return picture;
}

QImage MaterialIcons::mask(const QString& name, int pixelSize, qreal ratio) {
    QImage packed = PackedImage::fromResource(packedMaskPath(name, pixelSize, ratio));
    // A packed picture is used only at exactly the expected device size. A missing or differently
    // sized one falls back to drawing.
    if (!packed.isNull() && packed.size() == QSize(pixelSize, pixelSize) * ratio) {
        packed.setDevicePixelRatio(ratio);
        return packed;
    }
    return drawMask(name, pixelSize, ratio);
}

}  // namespace norrin
