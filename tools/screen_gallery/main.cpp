// Renders the program's pages offscreen to PNG files with fake data, so anyone can look at the
// screens without a desktop:
//   screen_gallery [--out DIR] [--scale FACTOR] [--only NAME]
// It also turns the kit's SVG artwork into the PNGs the program loads:
//   screen_gallery --svg-to-png SOURCE.svg TARGET.png SIDE
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "gallery.h"
#include "norrin_ui/theme.h"

namespace {

// Draws the SVG onto a transparent square of `side` pixels and writes it to `target`; it returns 0
// on success and 2 when the source cannot be loaded, when `side` is zero or negative, or when the
// image cannot be saved.
int svgToPng(const QString& source, const QString& target, int side) {
    QSvgRenderer renderer(source);
    if (!renderer.isValid() || side <= 0) {
        std::fprintf(stderr, "screen_gallery: cannot read %s\n", qPrintable(source));
        return 2;
    }
    // The premultiplied ARGB image starts fully transparent, so any area the artwork leaves
    // unpainted stays see-through in the PNG.
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    // The painter is ended before saving, so it no longer holds the image when the file is
    // written.
    painter.end();
    if (!image.save(target)) {
        std::fprintf(stderr, "screen_gallery: cannot write %s\n", qPrintable(target));
        return 2;
    }
    return 0;
}

// Returns the word after the first occurrence of `flag`, or `fallback` when the flag is missing or
// is the last word; for example, with ["screen_gallery", "--out"], `at` is 1 and 2 is not below
// the size of 2, so the fallback is returned.
QString argumentAfter(const QStringList& arguments, const QString& flag, const QString& fallback) {
    const qsizetype at = arguments.indexOf(flag);
    return (at >= 0 && at + 1 < arguments.size()) ? arguments.at(at + 1) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList raw;
    // The arguments are copied before QApplication exists because the platform and scale variables
    // below must be set before its constructor reads them.
    for (int i = 0; i < argc; ++i) {
        raw.append(QString::fromLocal8Bit(argv[i]));
    }
    // Offscreen unless told otherwise; pictures at twice the logical size by default.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const QString scale = argumentAfter(raw, QStringLiteral("--scale"), QStringLiteral("2"));
    // This always overwrites any QT_SCALE_FACTOR already in the environment, and the text is
    // passed on without checking that it is a number.
    qputenv("QT_SCALE_FACTOR", scale.toLatin1());
    QApplication application(argc, argv);

    const qsizetype svgAt = raw.indexOf(QStringLiteral("--svg-to-png"));
    // The SVG mode skips the theme, the output folder and every page; it needs three words after
    // the flag, so "screen_gallery --svg-to-png a.svg" gives svgAt 1 and size 3, and since 4 >= 3
    // it prints the usage.
    if (svgAt >= 0) {
        if (svgAt + 3 >= raw.size()) {
            std::fprintf(stderr, "usage: screen_gallery --svg-to-png SOURCE.svg TARGET.png SIDE\n");
            return 2;
        }
        // A SIDE that is not a number becomes 0, which svgToPng rejects.
        return svgToPng(raw.at(svgAt + 1), raw.at(svgAt + 2), raw.at(svgAt + 3).toInt());
    }

    norrin::NorrinTheme::light().apply(application);
    const QString out = argumentAfter(raw, QStringLiteral("--out"), QStringLiteral("gallery"));
    const QString only = argumentAfter(raw, QStringLiteral("--only"), QString());
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "screen_gallery: cannot create %s\n", qPrintable(out));
        return 2;
    }

    // Pages are written in this order, and `--only` must match a page name exactly.
    QList<corvane::gallery::GalleryPage> pages = corvane::gallery::kitPages();
    pages += corvane::gallery::screenPages();
    pages.append(corvane::gallery::homePages());
    pages.append(corvane::gallery::enrollPages());
    pages.append(corvane::gallery::approvalPages());
    pages.append(corvane::gallery::updatePages());
    pages.append(corvane::gallery::backupPages());
    pages.append(corvane::gallery::linkPages());
    int written = 0;
    for (const corvane::gallery::GalleryPage& page : pages) {
        if (!only.isEmpty() && page.name != only) {
            continue;
        }
        std::unique_ptr<QWidget> widget(page.build());
        widget->resize(page.size);
        // The page is shown and events are processed so it is laid out and painted before `ready`
        // poses it; the second processEvents lets the posed state settle before the grab.
        widget->show();
        QApplication::processEvents();
        if (page.ready) {
            page.ready(widget.get());
            QApplication::processEvents();
        }
        const QString path = QDir(out).filePath(page.name + QStringLiteral(".png"));
        // The run stops at the first file it cannot write, and files written before it stay in
        // place.
        if (!widget->grab().save(path)) {
            std::fprintf(stderr, "screen_gallery: cannot write %s\n", qPrintable(path));
            return 2;
        }
        if (page.after) {
            // `after` runs while the widget is still alive, because the unique_ptr deletes the
            // board only at the end of this iteration.
            page.after();
        }
        std::printf("%s\n", qPrintable(path));
        ++written;
    }
    // The exit code is 2 when nothing was written, for example when `--only` names no page.
    return written > 0 ? 0 : 2;
}
