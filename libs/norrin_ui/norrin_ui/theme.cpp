/*
 * Builds the kit's single light theme, which holds a palette, a style sheet and a body font, and
 * installs it on the application along with the Fusion style, a tooltip filter and the focus ring.
 * The bundled Roboto faces are registered at most once per process, and only when the system lacks
 * any of the four weights. font() and the constructor both go through that one registration.
 * Static helpers choose light or dark colours by the lightness of a widget's window colour, blend
 * and fade colours, and hold a process-wide text scale.
 */
#include "norrin_ui/theme.h"

#include <QLabel>

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QStyleFactory>
#include <QWidget>
#include <atomic>
#include <cmath>

#include "norrin_ui/focus_ring.h"
#include "norrin_ui/resource_bytes.h"

namespace norrin {
namespace {

// Roboto weights bundled in the kit's resources: regular, medium, bold and black (the kit asks for
// 400 to 800; no lighter weight is used).
constexpr const char* kFontFiles[] = {
    ":/norrin_ui/fonts/Roboto-Regular.ttf",
    ":/norrin_ui/fonts/Roboto-Medium.ttf",
    ":/norrin_ui/fonts/Roboto-Bold.ttf",
    ":/norrin_ui/fonts/Roboto-Black.ttf",
};

// Atomic, so the scale can be read and stored from any thread. setTextScale keeps it positive.
std::atomic<double> gTextScale{1.0};

// True when the system has Roboto installed in every weight the kit bundles.
bool systemHasRoboto() {
    // Matches exact style names, so an installed Roboto missing, say, "Black" counts as absent and
    // the bundled copy is registered instead.
    const QStringList styles = QFontDatabase::styles(QStringLiteral("Roboto"));
    for (const char* style : {"Regular", "Medium", "Bold", "Black"}) {
        if (!styles.contains(QLatin1String(style))) {
            return false;
        }
    }
    return true;
}

// Registers the bundled Roboto once and returns the family it registered under. An installed
// Roboto with every weight is used as it is: registering the bundled copy as well would make the
// font configuration read each bundled file whole for faces that are already there.
const QString& bundledRoboto() {
    // Initialising a function-local static runs the lambda once, even when several threads make
    // the first call together.
    static const QString family = [] {
        if (systemHasRoboto()) {
            return QStringLiteral("Roboto");
        }
        QString name;
        // Every bundled file is registered, but the family name comes from the first file that
        // yields any. A file that fails to load gives no families and is skipped for naming.
        for (const char* file : kFontFiles) {
            const int id =
                QFontDatabase::addApplicationFontFromData(resourceBytes(QString::fromLatin1(file)));
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (name.isEmpty() && !families.isEmpty()) {
                name = families.first();
            }
        }
        // Empty when no file registered a family; font() then asks for "Roboto" by name.
        return name;
    }();
    return family;
}

// Swallows tooltip events: tooltips are kept as texts (accessibility, tests) but never pop up.
class TooltipMuter : public QObject {
  public:
    using QObject::QObject;

  protected:
    // Installed on the application object, this filter sees events sent to every object. Returning
    // true stops delivery, so tooltip texts stay set but are never shown.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

QString hex(QRgb rgb) {
    // HexRgb drops alpha, so only the colour channels reach the style sheet.
    return QColor(rgb).name(QColor::HexRgb);
}

QString buildStyleSheet() {
    const QString violet = hex(colors::kViolet);
    const QString ink = hex(colors::kInkLight);
    const QString muted = hex(colors::kMutedLight);
    const QString stroke = hex(colors::kStrokeLight);
    // In the field rules, focus swaps the 1-pixel border for a 2-pixel one and cuts the padding by
    // one, so text does not shift: 1 + 12 = 2 + 11 vertically and 1 + 14 = 2 + 13 horizontally.
    QString css;
    // Filled buttons: the default look of a push button.
    css += QStringLiteral(
               "QPushButton { background: %1; color: white; border: none; border-radius: 16px;"
               " padding: 14px 22px; font-size: 15px; font-weight: 600; }\n"
               "QPushButton:hover { background: #8A7EF3; }\n"
               "QPushButton:pressed { background: #6A5DE6; }\n"
               "QPushButton:disabled { background: #DCD8F0; color: #FFFFFF; }\n"
               "QPushButton:focus { outline: none; }\n")
               .arg(violet);
    // Text buttons (dialog actions and the like) and outlined buttons.
    css += QStringLiteral(
               "QPushButton[norrinVariant=\"text\"] { background: transparent; color: %1;"
               " padding: 10px 14px; border-radius: 20px; }\n"
               "QPushButton[norrinVariant=\"text\"]:hover { background: #F3F1FB; }\n"
               "QPushButton[norrinVariant=\"text\"]:pressed { background: #EAE7F5; }\n"
               "QPushButton[norrinVariant=\"text\"]:disabled { background: transparent;"
               " color: #B9B3D6; }\n"
               "QPushButton[norrinVariant=\"outlined\"] { background: white; color: %1;"
               " border: 1px solid %2; }\n"
               "QPushButton[norrinVariant=\"outlined\"]:hover { background: #F7F5FF; }\n"
               "QPushButton[norrinVariant=\"tonal\"] { background: #EDE9FF; color: %1; }\n"
               "QPushButton[norrinVariant=\"tonal\"]:hover { background: #E4DFFF; }\n")
               .arg(violet, stroke);
    // Round icon buttons.
    css += QStringLiteral(
        "QToolButton { background: transparent; border: none; border-radius: 20px; padding: 6px; "
        "}\n"
        "QToolButton:hover { background: rgba(124, 111, 240, 0.10); }\n"
        "QToolButton:pressed { background: rgba(124, 111, 240, 0.18); }\n"
        // Quiet round buttons of 34 units (actions inside list rows).
        "QToolButton[norrinVariant=\"quiet\"] { border: none; border-radius: 17px;"
        " background: transparent; padding: 0; }\n"
        "QToolButton[norrinVariant=\"quiet\"]:hover { background: #F1EEFB; }\n"
        // Round icon buttons on a light panel (roundIconButton).
        "QToolButton[norrinVariant=\"round\"] { background: rgba(255, 255, 255, 0.86);"
        " border: 1px solid #E9E4F5; border-radius: 23px; }\n"
        "QToolButton[norrinVariant=\"round\"]:hover { background: #F3F0FF; }\n"
        "QToolButton[norrinVariant=\"round\"]:disabled { background: rgba(255, 255, 255, 0.45); "
        "}\n");
    // Fields.
    css += QStringLiteral(
               "QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QComboBox { background: white;"
               " color: %1; border: 1px solid %2; border-radius: 16px; padding: 12px 14px;"
               " font-size: 15px; selection-background-color: #CFC8FA; selection-color: %1; }\n"
               "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus,"
               " QComboBox:focus { border: 2px solid %3; padding: 11px 13px; }\n"
               "QLineEdit:disabled { background: #F3F1FB; color: %4; }\n")
               .arg(ink, stroke, violet, muted);
    // Menus.
    css += QStringLiteral(
               "QMenu { background: white; border: 1px solid %1; border-radius: 14px;"
               " padding: 6px; }\n"
               "QMenu::item { color: %2; padding: 10px 22px; border-radius: 10px;"
               " font-size: 14px; }\n"
               "QMenu::item:selected { background: #F3F1FB; }\n"
               "QMenu::separator { height: 1px; background: #EDEAF6; margin: 4px 8px; }\n")
               .arg(stroke, ink);
    // Scroll bars: thin and quiet.
    css += QStringLiteral(
        "QScrollArea { background: transparent; border: none; }\n"
        "QScrollArea > QWidget > QWidget { background: transparent; }\n"
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 4px 2px; }\n"
        "QScrollBar::handle:vertical { background: rgba(107, 99, 144, 0.35); border-radius: 3px;"
        " min-height: 32px; }\n"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }\n"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n");
    // Dividers drawn with QFrame lines, bottom sheets and dialogs, snack messages.
    css += QStringLiteral(
               "QFrame[norrinRole=\"card\"] { background: white; border: none;"
               " border-radius: 20px; }\n"
               "QFrame[norrinRole=\"divider\"] { background: #EDEAF6; border: none;"
               " max-height: 1px; min-height: 1px; }\n"
               "QLabel[norrinRole=\"dialogTitle\"] { color: %1; font-size: 18px;"
               " font-weight: 700; }\n"
               "QLabel[norrinRole=\"dialogContent\"] { color: %2; font-size: 15px;"
               " font-weight: 400; }\n"
               "QLabel[norrinRole=\"snack\"], QLabel#snackMessage { background: #2A2440;"
               " color: white; border-radius: 16px; padding: 14px 16px; font-size: 14px;"
               " font-weight: 500; }\n")
               .arg(ink, muted);
    return css;
}

// Only light colours are used here; dark variants are picked per widget through isDark and the *Of
// helpers.
QPalette buildPalette() {
    QPalette palette;
    const QColor ink(colors::kInkLight);
    const QColor muted(colors::kMutedLight);
    palette.setColor(QPalette::Window, QColor(colors::kPageLight));
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::Base, QColor(colors::kPanelLight));
    palette.setColor(QPalette::AlternateBase, QColor(0xF3F1FB));
    palette.setColor(QPalette::Text, ink);
    palette.setColor(QPalette::Button, QColor(colors::kPanelLight));
    palette.setColor(QPalette::ButtonText, ink);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(colors::kViolet));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(colors::kViolet));
    palette.setColor(QPalette::LinkVisited, QColor(0x6A5DE6));
    palette.setColor(QPalette::PlaceholderText, muted);
    palette.setColor(QPalette::ToolTipBase, QColor(colors::kSnackBackground));
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::Light, Qt::white);
    palette.setColor(QPalette::Midlight, QColor(0xF3F1FB));
    palette.setColor(QPalette::Mid, QColor(colors::kStrokeLight));
    palette.setColor(QPalette::Dark, QColor(0xC9C2E6));
    palette.setColor(QPalette::Shadow, QColor(0x7C6FF0));
    // Only these three text roles get a disabled colour: muted at 60% alpha, which is 153 of 255.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, NorrinTheme::withOpacity(muted, 0.6));
    }
    return palette;
}

}  // namespace

// bodyFont_ is set in the body through font(), which reuses the same one-time Roboto registration
// as robotoFamily_ rather than registering again.
NorrinTheme::NorrinTheme() : palette_(buildPalette()), robotoFamily_(bundledRoboto()) {
    styleSheet_ = buildStyleSheet();
    bodyFont_ = font(14, 400);
}

const NorrinTheme& NorrinTheme::light() {
    // Built on the first call and shared afterwards; copying is deleted, so every caller sees this
    // one object.
    static const NorrinTheme theme;
    return theme;
}

void NorrinTheme::apply(QApplication& application) const {
    // If the style factory cannot make Fusion, the current style stays and the palette and sheet
    // are applied on top of it.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
    }
    QApplication::setPalette(palette_);
    QApplication::setFont(bodyFont_);
    application.setStyleSheet(styleSheet_);
    // The static pointer makes repeated calls install the filter only once. Parenting the filter
    // to the application ties its lifetime to the application.
    static TooltipMuter* muter = nullptr;
    if (muter == nullptr) {
        muter = new TooltipMuter(&application);
        application.installEventFilter(muter);
    }
    // Called for its side effect of creating the shared focus ring now.
    FocusRing::instance();
}

bool NorrinTheme::isDark(const QWidget* widget) {
    const QPalette palette = widget != nullptr ? widget->palette() : QPalette();
    // Lightness is the HSL value from 0 to 255. kPageDark gives (36 + 22) / 2 = 29, so it is dark,
    // and kPageLight gives (252 + 245) / 2 = 248, so it is light. A null widget is judged by a
    // default QPalette.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor NorrinTheme::inkOf(const QWidget* widget) {
    return QColor::fromRgba(isDark(widget) ? colors::kInkDark : colors::kInkLight);
}

QColor NorrinTheme::mutedOf(const QWidget* widget) {
    return QColor::fromRgba(isDark(widget) ? colors::kMutedDark : colors::kMutedLight);
}

// fromRgba keeps the 0x45 alpha of kStrokeDark, so dark outlines are translucent.
QColor NorrinTheme::strokeOf(const QWidget* widget) {
    return QColor::fromRgba(isDark(widget) ? colors::kStrokeDark : colors::kStrokeLight);
}

QColor NorrinTheme::panelOf(const QWidget* widget) {
    return QColor::fromRgba(isDark(widget) ? colors::kPanelDark : colors::kPanelLight);
}

QColor NorrinTheme::pageOf(const QWidget* widget) {
    return QColor::fromRgba(isDark(widget) ? colors::kPageDark : colors::kPageLight);
}

QColor NorrinTheme::withOpacity(QColor color, double opacity) {
    // Out-of-range opacities are clamped, so 1.5 acts as 1 and -0.2 as 0. An opacity of 0.6 gives
    // alpha 153.
    color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

QColor NorrinTheme::mix(const QColor& from, const QColor& to, double amount) {
    // Each channel, alpha included, moves linearly. An amount of 0.25 from opaque black to opaque
    // white gives an opaque grey of 0.25.
    const double t = std::clamp(amount, 0.0, 1.0);
    auto lerp = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

QStringList NorrinTheme::fallbacksFor(const QString& family) {
    QStringList list = {QStringLiteral("Helvetica Neue"), QStringLiteral("HelveticaNeue"),
                        QString::fromLatin1(kBundledFamily), QStringLiteral("Roboto")};
    // removeAll drops exact matches only. For "Roboto" the result is Helvetica Neue,
    // HelveticaNeue, then kBundledFamily.
    list.removeAll(family);
    return list;
}

QFont NorrinTheme::font(double pixelSize, int weight, double letterSpacing) {
    const QString& roboto = bundledRoboto();
    const QString family = roboto.isEmpty() ? QStringLiteral("Roboto") : roboto;
    QStringList families = {family};
    // kBundledFamily is skipped, so the list is the chosen family followed by the Helvetica names
    // and, unless the chosen family is already "Roboto", "Roboto".
    for (const QString& fallback : fallbacksFor(family)) {
        if (fallback != QLatin1String(kBundledFamily)) {  // the bundled font is `family` itself
            families.append(fallback);
        }
    }
    QFont font;
    font.setFamilies(families);
    // Logical pixels: a point is 4/3 pixels at the reference 96 dots per inch.
    font.setPointSizeF(pixelSize * 0.75);
    // Weights outside 100 to 900 are clamped. A value between named weights, such as 450, is
    // passed through as it is.
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    // Zero leaves the font's default spacing untouched.
    if (letterSpacing != 0.0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    }
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

double NorrinTheme::textScale() {
    return gTextScale.load();
}

void NorrinTheme::setTextScale(double scale) {
    // Zero, negative and NaN scales all fail the test and store 1.
    gTextScale.store(scale > 0.0 ? scale : 1.0);
}

QLabel* themedLabel(const QString& text, double pixelSize, int weight, QRgb color,
                    double letterSpacing) {
    // The label has no parent, so the caller must place it in a layout or give it an owner.
    auto* label = new QLabel(text);
    label->setFont(NorrinTheme::font(pixelSize, weight, letterSpacing));
    QPalette palette = label->palette();
    // fromRgba keeps the alpha of `color`, so translucent text colours work. Only WindowText is
    // changed, leaving the rest of the inherited palette as it was.
    palette.setColor(QPalette::WindowText, QColor::fromRgba(color));
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

}  // namespace norrin
