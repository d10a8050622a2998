#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <array>

class QApplication;
class QLabel;
class QWidget;

namespace norrin {

// The kit's fixed colours. Light and dark values sit side by side where a role has both.
namespace colors {
inline constexpr QRgb kViolet = 0xFF7C6FF0;           // brand violet: primary, selection, switches
inline constexpr QRgb kMint = 0xFF5CCBB4;             // secondary, success states
inline constexpr QRgb kPink = 0xFFF38FB6;             // tertiary
inline constexpr QRgb kAmber = 0xFFF6B964;            // amber accent
inline constexpr QRgb kSky = 0xFF6FB1F0;              // sky blue accent
inline constexpr QRgb kInkLight = 0xFF1A1430;         // text on light
inline constexpr QRgb kInkDark = 0xFFF2EDF6;          // text on dark
inline constexpr QRgb kMutedLight = 0xFF6B6390;       // secondary text on light
inline constexpr QRgb kMutedDark = 0xFFB5ADC2;        // secondary text on dark
inline constexpr QRgb kStrokeLight = 0xFFE9E4F5;      // outlines on light
inline constexpr QRgb kStrokeDark = 0x45C9BEDC;       // outlines on dark (alpha 0x45)
inline constexpr QRgb kPanelLight = 0xFFFFFFFF;       // panels on light
inline constexpr QRgb kPanelDark = 0xFF2E2A38;        // panels on dark
inline constexpr QRgb kPageLight = 0xFFF7F5FC;        // page background on light
inline constexpr QRgb kPageDark = 0xFF1A1624;         // page background on dark
inline constexpr QRgb kAppBar = 0xFFFBFAFF;           // scaffold and app-bar background
inline constexpr QRgb kDivider = 0xFFEDEAF6;          // list dividers
inline constexpr QRgb kSnackBackground = 0xFF2A2440;  // snack messages
inline constexpr QRgb kSwitchTrackOff = 0xFFE5E0F1;   // inactive switch track on light
inline constexpr QRgb kSwitchTrackOffDark = 0xFF3A3546;  // inactive switch track on dark
// The five brand accents, in table order (violet, mint, pink, amber, sky blue).
inline constexpr std::array<QRgb, 5> kAccents = {kViolet, kMint, kPink, kAmber, kSky};
// The five pastel tints, parallel to `kAccents`.
inline constexpr std::array<QRgb, 5> kTints = {0xFFEDE9FF, 0xFFE6F7F2, 0xFFFDEAF2, 0xFFFFF3E0,
                                               0xFFE8F2FE};
}  // namespace colors

// The application's one theme: palette, fonts and the style sheet that gives buttons, fields,
// dialogs, menus, snack messages and list rows their look. Built once on first use and cached.
class NorrinTheme {
  public:
    // The family name under which the bundled Roboto is known to the kit.
    static constexpr const char* kBundledFamily = "packages/norrin_ui/Roboto";

    NorrinTheme(const NorrinTheme&) = delete;
    NorrinTheme& operator=(const NorrinTheme&) = delete;

    // The light theme, built on the first call; every call returns the same object.
    static const NorrinTheme& light();

    // The widget palette (window, text, buttons, highlight) of this theme.
    const QPalette& palette() const { return palette_; }
    // The application-wide style sheet of this theme.
    const QString& styleSheet() const { return styleSheet_; }
    // The body font (Roboto 14, weight 400, with the fallbacks).
    const QFont& bodyFont() const { return bodyFont_; }
    // The family the bundled Roboto registered under (empty when the resource failed to load).
    const QString& robotoFamily() const { return robotoFamily_; }
    // Installs the style, palette, font and style sheet on the application, mutes tooltips and
    // starts the keyboard focus ring.
    void apply(QApplication& application) const;

    // True when the palette `widget` uses is a dark one.
    static bool isDark(const QWidget* widget);
    // Text colour for `widget`'s brightness.
    static QColor inkOf(const QWidget* widget);
    // Secondary text colour for `widget`'s brightness.
    static QColor mutedOf(const QWidget* widget);
    // Outline colour for `widget`'s brightness.
    static QColor strokeOf(const QWidget* widget);
    // Panel fill for `widget`'s brightness.
    static QColor panelOf(const QWidget* widget);
    // Page background for `widget`'s brightness.
    static QColor pageOf(const QWidget* widget);

    // `color` with its alpha replaced by `opacity` (0 to 1).
    static QColor withOpacity(QColor color, double opacity);
    // `from` moved the fraction `amount` (0 to 1) toward `to`, alpha included.
    static QColor mix(const QColor& from, const QColor& to, double amount);

    // The fallback families of a style naming `family`, in order, without `family` itself.
    static QStringList fallbacksFor(const QString& family);
    // A self-contained text style: the kit's Roboto with fallbacks, `pixelSize` logical pixels,
    // `weight` (100…900) and letter spacing in logical pixels.
    static QFont font(double pixelSize, int weight = 400, double letterSpacing = 0.0);

    // The user's text scale that row heights and text boxes follow (1 unless changed).
    static double textScale();
    // Changes the text scale for widgets created afterwards.
    static void setTextScale(double scale);

  private:
    NorrinTheme();

    QPalette palette_;
    QString styleSheet_;
    QFont bodyFont_;
    QString robotoFamily_;
};

// A word-wrapped label of `text` in the kit's font (see NorrinTheme::font) and in `color`.
QLabel* themedLabel(const QString& text, double pixelSize, int weight, QRgb color,
                    double letterSpacing = 0.0);

}  // namespace norrin
