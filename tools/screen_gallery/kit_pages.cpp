// The UI kit's pictures: every component with fake data.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "gallery.h"
#include "norrin_ui/bird_loader.h"
#include "norrin_ui/circular_code_glare.h"
#include "norrin_ui/material_icons.h"
#include "norrin_ui/motion_preference.h"
#include "norrin_ui/norrin_dialog.h"
#include "norrin_ui/settings_about_hero.h"
#include "norrin_ui/settings_ambient_background.h"
#include "norrin_ui/settings_card.h"
#include "norrin_ui/settings_choice_picker.h"
#include "norrin_ui/settings_list_tile.h"
#include "norrin_ui/settings_page_scaffold.h"
#include "norrin_ui/settings_pastel_icon.h"
#include "norrin_ui/settings_surface.h"
#include "norrin_ui/settings_switch_tile.h"
#include "norrin_ui/theme.h"

namespace corvane::gallery {
namespace {

using norrin::MaterialIcons;
using norrin::NorrinTheme;

// Builds a word-wrapped label in the theme font at the given size, weight and letter spacing, its
// text colour set through the palette's WindowText role from an ARGB value.
QLabel* textLabel(const QString& text, double size, int weight, QRgb color,
                  QWidget* parent = nullptr, double spacing = 0.0) {
    auto* label = new QLabel(text, parent);
    label->setFont(NorrinTheme::font(size, weight, spacing));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(color));
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

QLabel* sectionLabel(const QString& text) {
    // Section headers are upper-cased, 12 point, weight 800 with 0.8 letter spacing; the margins
    // add room above each header and indent it by 6.
    auto* label = textLabel(text.toUpper(), 12, 800, norrin::colors::kMutedLight, nullptr, 0.8);
    label->setContentsMargins(6, 12, 0, 2);
    return label;
}

// A 22-pixel chevron icon in the muted colour, used as the trailing widget of the vault tiles.
QLabel* chevron() {
    auto* label = new QLabel;
    label->setPixmap(MaterialIcons::icon(QStringLiteral("chevron_right"),
                                         QColor(norrin::colors::kMutedLight), 22)
                         .pixmap(22, 22));
    return label;
}

// A page background with a centred column of content, scrolling when taller than the page.
QWidget* column(QVBoxLayout*& layout, int maxWidth = 560) {
    // Returns the scroll area and hands back, through `layout`, the vertical layout to fill. The
    // content is capped at maxWidth (560 by default) and sits in a horizontal layout inside the
    // holder, which is what the scroll area resizes; neither the viewport nor the holder paints a
    // background, so whatever lies behind the scroll area shows through.
    auto* content = new QWidget;
    content->setMaximumWidth(maxWidth);
    layout = new QVBoxLayout(content);
    layout->setContentsMargins(18, 8, 18, 24);
    layout->setSpacing(10);
    auto* holder = new QWidget;
    auto* centring = new QHBoxLayout(holder);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addWidget(content);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(holder);
    scroll->viewport()->setAutoFillBackground(false);
    holder->setAutoFillBackground(false);
    return scroll;
}

// A board: ambient background with a title and a centred column.
class Board : public QWidget {
  public:
    // The ambient background is a child created before the layout and placed by hand in
    // resizeEvent, outside the layout. The subtitle is left out when empty. `body` is the layout
    // the builders fill; the trailing stretch keeps its content at the top however tall the board
    // is.
    Board(const QString& title, const QString& subtitle) {
        background_ = new norrin::SettingsAmbientBackground(this);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(28, 24, 28, 28);
        outer->setSpacing(14);
        outer->addWidget(textLabel(title, 24, 800, norrin::colors::kInkLight, this, -0.4));
        if (!subtitle.isEmpty()) {
            outer->addWidget(textLabel(subtitle, 14, 500, norrin::colors::kMutedLight, this));
        }
        body = new QVBoxLayout;
        body->setSpacing(16);
        outer->addLayout(body);
        outer->addStretch(1);
    }
    QVBoxLayout* body;

  protected:
    // Each resize stretches the background over the whole board and lowers it again, keeping it
    // beneath the title and the body.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        background_->setGeometry(rect());
        background_->lower();
    }

  private:
    norrin::SettingsAmbientBackground* background_;
};

// Value types for the sample choice pickers.
enum class ClearAfter { fifteen, thirty, sixty };
enum class Appearance { system, light, dark, violet, mint };

// Every toggle and tap goes to a callback that does nothing, since the page is only a picture.
// Three switch tiles share one card, the clipboard picker sits on its own surface, and the vault
// entries are list tiles with chevrons.
QWidget* buildSettingsPage() {
    QVBoxLayout* layout = nullptr;
    QWidget* body = column(layout);

    layout->addWidget(sectionLabel(QStringLiteral("Security")));
    auto* hide = new norrin::SettingsSwitchTile(
        norrin::settingsPastelIcon(QStringLiteral("visibility_off"), QStringLiteral("hide_codes")),
        QStringLiteral("Hide codes"), QStringLiteral("Show dots until you tap a code"), true,
        [](bool) {});
    auto* lock = new norrin::SettingsSwitchTile(
        norrin::settingsPastelIcon(QStringLiteral("lock"), QStringLiteral("lock_on_background")),
        QStringLiteral("Lock in background"),
        QStringLiteral("Ask for your device password whenever Corvane comes back to the front"),
        false, [](bool) {});
    // The device sign-in switch is off, with an empty callback and a subtitle saying it is
    // unavailable.
    auto* fingerprint = new norrin::SettingsSwitchTile(
        norrin::settingsPastelIcon(QStringLiteral("fingerprint"), QStringLiteral("device_auth")),
        QStringLiteral("Device sign-in"), QStringLiteral("Not available on this device"), false,
        {});
    layout->addWidget(new norrin::SettingsCard({hide, lock, fingerprint}));

    layout->addWidget(sectionLabel(QStringLiteral("Clipboard")));
    auto* clipboardSurface = new norrin::SettingsSurface(nullptr, QMargins(16, 16, 16, 16));
    clipboardSurface->contentLayout()->setSpacing(12);
    clipboardSurface->contentLayout()->addWidget(textLabel(
        QStringLiteral("Clear copied codes after"), 15.5, 700, norrin::colors::kInkLight));
    // Three choices, with 30 seconds selected.
    clipboardSurface->contentLayout()->addWidget(new norrin::SettingsChoicePicker<ClearAfter>(
        {{ClearAfter::fifteen, QStringLiteral("15 seconds"), QStringLiteral("timer")},
         {ClearAfter::thirty, QStringLiteral("30 seconds"), QStringLiteral("schedule")},
         {ClearAfter::sixty, QStringLiteral("1 minute"), QStringLiteral("history")}},
        ClearAfter::thirty, [](const ClearAfter&) {}));
    layout->addWidget(clipboardSurface);

    layout->addWidget(sectionLabel(QStringLiteral("Vault")));
    auto tile = [](const QString& icon, const QString& key, const QString& title,
                   const QString& subtitle) {
        return new norrin::SettingsListTile(norrin::settingsPastelIcon(icon, key), title, subtitle,
                                            chevron(), [] {});
    };
    layout->addWidget(new norrin::SettingsCard({
        tile(QStringLiteral("backup"), QStringLiteral("backup"), QStringLiteral("Cloud backup"),
             QStringLiteral("End-to-end encrypted copy · last backup 2 hours ago")),
        tile(QStringLiteral("file_upload"), QStringLiteral("upload"),
             QStringLiteral("Export vault"), QStringLiteral("Save a passphrase-sealed .cvx file")),
        tile(QStringLiteral("restore"), QStringLiteral("restore"), QStringLiteral("Import vault"),
             QStringLiteral("Replace this vault with one from a file. You will be asked for its "
                            "passphrase before anything changes on this device.")),
        tile(QStringLiteral("devices"), QStringLiteral("device_link"),
             QStringLiteral("Link a device"), {}),
        tile(QStringLiteral("system_update"), QStringLiteral("AppUpdate_Updates"),
             QStringLiteral("App updates"), QStringLiteral("Version 0.1.0 is current")),
    }));

    layout->addWidget(sectionLabel(QStringLiteral("About")));
    auto* about = new norrin::SettingsSurface(nullptr, QMargins(16, 20, 16, 20));
    about->contentLayout()->addWidget(new norrin::SettingsAboutHero(
        QStringLiteral("Corvane"), QStringLiteral("Version 0.1.0 (1)")));
    layout->addWidget(about);
    layout->addStretch();

    // The scaffold puts the title over the scrolling column built above.
    auto* page = new norrin::SettingsPageScaffold(QStringLiteral("Settings"), body);
    return page;
}

// Builds three rows: the loader at five sizes with captions, five loaders at 78.4 tagged with a
// galleryPose from 0 to 4, and a button with a small loader inside it. Only the tagged loaders are
// posed by index in poseLoaders; every other loader gets one shared pose there.
QWidget* buildLoaderBoard() {
    auto* board = new Board(QStringLiteral("Bird loader"),
                            QStringLiteral("Sizes in use, the flap and bob in five poses, and the "
                                           "still body shown when animations are reduced."));
    auto* sizes = new norrin::SettingsSurface(nullptr, QMargins(20, 20, 20, 16));
    auto* row = new QHBoxLayout;
    row->setSpacing(28);
    for (const double size : {18.0, 22.0, 36.0, 40.0, 78.4}) {
        auto* cell = new QVBoxLayout;
        auto* loader = new norrin::BirdLoader(size, QStringLiteral("Loading"));
        loader->setObjectName(QStringLiteral("galleryLoader"));
        cell->addStretch();
        cell->addWidget(loader, 0, Qt::AlignHCenter);
        auto* caption = textLabel(QString::number(size), 12, 700, norrin::colors::kMutedLight);
        caption->setAlignment(Qt::AlignHCenter);
        cell->addWidget(caption);
        row->addLayout(cell);
    }
    row->addStretch();
    sizes->contentLayout()->addLayout(row);
    board->body->addWidget(sizes);

    auto* poses = new norrin::SettingsSurface(nullptr, QMargins(20, 20, 20, 16));
    auto* poseRow = new QHBoxLayout;
    poseRow->setSpacing(12);
    for (int i = 0; i < 5; ++i) {
        auto* loader = new norrin::BirdLoader(78.4, QStringLiteral("Loading"));
        loader->setProperty("galleryPose", i);
        poseRow->addWidget(loader);
    }
    poseRow->addStretch();
    poses->contentLayout()->addLayout(poseRow);
    board->body->addWidget(poses);

    auto* button = new QPushButton(QStringLiteral("Signing in"));
    button->setFixedWidth(220);
    // The layout set on the button itself places the 18-pixel loader 18 pixels from its left edge,
    // vertically centred, over the button's own text.
    auto* inButton = new QHBoxLayout(button);
    inButton->setContentsMargins(18, 0, 0, 0);
    auto* small = new norrin::BirdLoader(18, QStringLiteral("Loading"));
    small->setObjectName(QStringLiteral("galleryLoader"));
    inButton->addWidget(small, 0, Qt::AlignVCenter);
    inButton->addStretch();
    board->body->addWidget(button);
    return board;
}

// Runs as the ready step, once the board is laid out. A loader with galleryPose p gets showPose(p
// / 4, 1 − p / 4), so poses 0 to 4 step through (0, 1), (0.25, 0.75), (0.5, 0.5), (0.75, 0.25) and
// (1, 0); loaders without the property, the size row and the one in the button, all get (0.2,
// 0.9).
void poseLoaders(QWidget* board) {
    for (auto* loader : board->findChildren<norrin::BirdLoader*>()) {
        const QVariant pose = loader->property("galleryPose");
        if (pose.isValid()) {
            const double t = pose.toInt() / 4.0;
            loader->showPose(t, 1.0 - t);
        } else {
            loader->showPose(0.2, 0.9);
        }
    }
}

// The reduced-motion preference is switched on by kitPages before this builds and off again after
// the picture, so the loader here is created while motion is reduced.
QWidget* buildReducedMotionLoader() {
    auto* board = new Board(QStringLiteral("Reduced motion"),
                            QStringLiteral("The loader is the body alone, still, in its size × "
                                           "1.28 size area."));
    auto* surface = new norrin::SettingsSurface(nullptr, QMargins(24, 24, 24, 24));
    surface->contentLayout()->addWidget(new norrin::BirdLoader(78.4, QStringLiteral("Loading")), 0,
                                        Qt::AlignHCenter);
    board->body->addWidget(surface);
    return board;
}

// Each picker gets a fixed width and sits on a surface 32 pixels wider, matching the 16-pixel side
// margins: the 400 picker gets a 432 surface and the 300 one a 332 surface. The same three choices
// appear at both widths, then five choices at 400.
QWidget* buildChoiceBoard() {
    auto* board =
        new Board(QStringLiteral("Choice grid"),
                  QStringLiteral("Three choices at 400 (three columns of 128), at 300 "
                                 "(two columns of 146), and five choices (two columns)."));
    auto addPicker = [board](const QString& caption, int width, QWidget* picker) {
        auto* surface = new norrin::SettingsSurface(nullptr, QMargins(16, 14, 16, 16));
        surface->contentLayout()->setSpacing(10);
        surface->contentLayout()->addWidget(
            textLabel(caption, 13, 700, norrin::colors::kMutedLight));
        picker->setFixedWidth(width);
        surface->contentLayout()->addWidget(picker);
        surface->setFixedWidth(width + 32);
        board->body->addWidget(surface);
    };
    const QList<norrin::SettingsChoice<ClearAfter>> three = {
        {ClearAfter::fifteen, QStringLiteral("15 seconds"), QStringLiteral("timer")},
        {ClearAfter::thirty, QStringLiteral("30 seconds"), QStringLiteral("schedule")},
        {ClearAfter::sixty, QStringLiteral("1 minute"), QStringLiteral("history")}};
    addPicker(QStringLiteral("400 wide"), 400,
              new norrin::SettingsChoicePicker<ClearAfter>(three, ClearAfter::thirty, {}));
    addPicker(QStringLiteral("300 wide"), 300,
              new norrin::SettingsChoicePicker<ClearAfter>(three, ClearAfter::fifteen, {}));
    // The selected choice carries the longest label, so the picture shows a long label in a
    // selected cell.
    addPicker(
        QStringLiteral("Five choices"), 400,
        new norrin::SettingsChoicePicker<Appearance>(
            {{Appearance::system, QStringLiteral("System"), QStringLiteral("brightness_auto")},
             {Appearance::light, QStringLiteral("Light"), QStringLiteral("light_mode")},
             {Appearance::dark, QStringLiteral("Dark"), QStringLiteral("dark_mode")},
             {Appearance::violet, QStringLiteral("Violet accent with a long label"),
              QStringLiteral("palette")},
             {Appearance::mint, QStringLiteral("Mint"), QStringLiteral("auto_awesome")}},
            Appearance::violet, {}));
    return board;
}

// Buttons take their style from the norrinVariant dynamic property (tonal, outlined, text), the
// filled one having none. The second row pairs an enabled and a disabled Unlock button with five
// 40 by 40 icon buttons holding 22-pixel icons.
QWidget* buildControlsBoard() {
    auto* board = new Board(QStringLiteral("Buttons, fields and messages"), QString());
    auto* surface = new norrin::SettingsSurface(nullptr, QMargins(20, 20, 20, 20));
    auto* layout = surface->contentLayout();
    layout->setSpacing(14);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* filled = new QPushButton(QStringLiteral("Add your first account"));
    filled->setIcon(MaterialIcons::icon(QStringLiteral("add"), Qt::white, 20));
    buttons->addWidget(filled);
    auto* tonal = new QPushButton(QStringLiteral("Scan"));
    tonal->setProperty("norrinVariant", "tonal");
    buttons->addWidget(tonal);
    auto* outlined = new QPushButton(QStringLiteral("Import"));
    outlined->setProperty("norrinVariant", "outlined");
    buttons->addWidget(outlined);
    auto* text = new QPushButton(QStringLiteral("Cancel"));
    text->setProperty("norrinVariant", "text");
    buttons->addWidget(text);
    buttons->addStretch();
    layout->addLayout(buttons);
    auto* disabled = new QPushButton(QStringLiteral("Unlock"));
    disabled->setEnabled(false);
    disabled->setIcon(MaterialIcons::icon(QStringLiteral("fingerprint"), Qt::white, 20));
    auto* unlock = new QPushButton(QStringLiteral("Unlock"));
    unlock->setIcon(MaterialIcons::icon(QStringLiteral("fingerprint"), Qt::white, 20));
    auto* second = new QHBoxLayout;
    second->setSpacing(10);
    second->addWidget(unlock);
    second->addWidget(disabled);
    for (const char* icon : {"search", "visibility", "content_copy", "more_vert", "settings"}) {
        auto* round = new QToolButton;
        round->setIcon(
            MaterialIcons::icon(QString::fromLatin1(icon), QColor(norrin::colors::kInkLight), 22));
        round->setIconSize(QSize(22, 22));
        round->setFixedSize(40, 40);
        second->addWidget(round);
    }
    second->addStretch();
    layout->addLayout(second);
    auto* empty = new QLineEdit;
    empty->setPlaceholderText(QStringLiteral("Search accounts"));
    layout->addWidget(empty);
    auto* filledField = new QLineEdit(QStringLiteral("alice@example.com"));
    // The object name lets the kit_controls ready step find this field and give it focus.
    filledField->setObjectName(QStringLiteral("focusedField"));
    layout->addWidget(filledField);
    board->body->addWidget(surface);

    auto* snack = new QLabel(QStringLiteral("Code copied · clears in 30 seconds"));
    // The snack look comes from the norrinRole property; the fixed vertical policy stops it
    // stretching inside the body.
    snack->setProperty("norrinRole", "snack");
    snack->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    board->body->addWidget(snack);
    return board;
}

// A window-sized sample page with the delete confirmation open over it.
QWidget* buildDialogPage() {
    // A board styled as a vault list, with three tiles and no trailing widgets, as the backdrop
    // for the dialog.
    auto* board = new Board(QStringLiteral("Vault"), QStringLiteral("3 accounts"));
    auto* card = new norrin::SettingsCard({
        new norrin::SettingsListTile(
            norrin::settingsPastelIcon(QStringLiteral("key"), QStringLiteral("GitHub")),
            QStringLiteral("GitHub"), QStringLiteral("alice@example.com"), nullptr, [] {}),
        new norrin::SettingsListTile(
            norrin::settingsPastelIcon(QStringLiteral("key"), QStringLiteral("Mailbox")),
            QStringLiteral("Mailbox"), QStringLiteral("alice"), nullptr, [] {}),
        new norrin::SettingsListTile(
            norrin::settingsPastelIcon(QStringLiteral("admin_panel_settings"),
                                       QStringLiteral("Cloud admin")),
            QStringLiteral("Cloud admin"), QStringLiteral("root"), nullptr, [] {}),
    });
    board->body->addWidget(card);
    return board;
}

// Used as the ready step, after the page is laid out, so the dialog opens over a sized page. It is
// parented to the page and given two actions with values 0 and 1, Delete flagged by the third
// argument.
void openDialog(QWidget* page) {
    auto* dialog = new norrin::NorrinDialog(page, QStringLiteral("Delete account?"),
                                            QStringLiteral("GitHub · alice@example.com"));
    dialog->addAction(QStringLiteral("Cancel"), 0);
    dialog->addAction(QStringLiteral("Delete"), 1, true);
    dialog->open();
}

// Ten icon-and-key pairs go into a five-column grid: badge i lands in row i / 5, column i % 5, so
// the badge at index 7 sits in row 1, column 2. Each caption shows the key, unwrapped.
QWidget* buildBadgeBoard() {
    auto* board = new Board(QStringLiteral("Pastel badges"),
                            QStringLiteral("Each key keeps its tint: the row is |hash(key)| mod 5 "
                                           "of the accent and tint tables."));
    auto* surface = new norrin::SettingsSurface(nullptr, QMargins(22, 22, 22, 22));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(22);
    grid->setVerticalSpacing(10);
    const QList<std::pair<QString, QString>> badges = {
        {"backup", "backup"},        {"file_upload", "upload"},
        {"restore", "restore"},      {"lock", "lock"},
        {"shield", "shield"},        {"system_update", "AppUpdate_Updates"},
        {"devices", "device_link"},  {"key", "passwords"},
        {"qr_code_scanner", "scan"}, {"palette", "appearance"},
    };
    for (int i = 0; i < badges.size(); ++i) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(6);
        cell->addWidget(norrin::settingsPastelIcon(badges.at(i).first, badges.at(i).second), 0,
                        Qt::AlignHCenter);
        auto* caption = textLabel(badges.at(i).second, 11, 600, norrin::colors::kMutedLight);
        caption->setAlignment(Qt::AlignHCenter);
        caption->setWordWrap(false);
        cell->addWidget(caption);
        grid->addLayout(cell, i / 5, i % 5);
    }
    surface->contentLayout()->addLayout(grid);
    board->body->addWidget(surface);
    return board;
}

// A stand-in circle of dots on rings with the glare over it (the real code comes from its own
// renderer).
class SampleCircle : public QWidget {
  public:
    // Fixed at 240 by 240 pixels.
    SampleCircle() { setFixedSize(240, 240); }

  protected:
    // Draws a white disc with 12 rings of dots at fractions 0.42 to 0.97 of r, which is 0.45 × 240
    // = 108, so the outer ring sits 104.76 from the centre. Ring k holds 40 + 6k dots (40 to 106).
    // A linear congruential generator reseeded with 7 on every paint picks each dot's radius from
    // bit 16, 2.6 or 1.1, so every paint gives the same pattern. Y is subtracted so the angles run
    // anticlockwise.
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(rect());
        painter.setBrush(QColor(0x1A, 0x14, 0x30));
        const QPointF c(width() / 2.0, height() / 2.0);
        const double r = width() * 0.45;
        unsigned seed = 7;
        for (int ring = 0; ring < 12; ++ring) {
            const double rho = 0.42 + ring * 0.05;
            const int count = 40 + ring * 6;
            for (int i = 0; i < count; ++i) {
                seed = seed * 1103515245u + 12345u;
                const double angle = 2 * M_PI * i / count;
                const double dot = ((seed >> 16) & 1) ? 2.6 : 1.1;
                painter.drawEllipse(
                    QPointF(c.x() + std::cos(angle) * r * rho, c.y() - std::sin(angle) * r * rho),
                    dot, dot);
            }
        }
    }
};

// The glare is a child of the circle laid over its whole rect, and showAt(0.13) holds its sweep at
// one phase so the picture does not depend on when it is taken.
QWidget* buildGlareBoard() {
    auto* board =
        new Board(QStringLiteral("Circular code glare"),
                  QStringLiteral("The light sweep a fifth of the way through its cycle."));
    auto* surface = new norrin::SettingsSurface(nullptr, QMargins(24, 24, 24, 24));
    auto* circle = new SampleCircle;
    auto* glare = new norrin::CircularCodeGlare(circle);
    glare->setGeometry(circle->rect());
    glare->showAt(0.13);
    surface->contentLayout()->addWidget(circle, 0, Qt::AlignHCenter);
    board->body->addWidget(surface);
    return board;
}

}  // namespace

// Each entry gives the name, size, builder, ready step and after step. The reduced-motion entry
// turns the global motion preference on inside its builder and off in its after step, so the pages
// rendered after it animate normally. The controls entry focuses the named field once laid out,
// and the dialog entry opens its dialog at that point.
QList<GalleryPage> kitPages() {
    return {
        {QStringLiteral("kit_settings_page"), QSize(460, 1400), buildSettingsPage, {}, {}},
        {QStringLiteral("kit_bird_loader"), QSize(600, 520), buildLoaderBoard, poseLoaders, {}},
        {QStringLiteral("kit_bird_loader_reduced_motion"),
         QSize(420, 320),
         [] {
             norrin::MotionPreference::instance().setReduceMotion(true);
             return buildReducedMotionLoader();
         },
         {},
         [] { norrin::MotionPreference::instance().setReduceMotion(false); }},
        {QStringLiteral("kit_choice_picker"), QSize(520, 760), buildChoiceBoard, {}, {}},
        {QStringLiteral("kit_controls"),
         QSize(620, 470),
         buildControlsBoard,
         [](QWidget* page) {
             // Focusing is skipped if no field carries that name.
             if (auto* field = page->findChild<QLineEdit*>(QStringLiteral("focusedField"))) {
                 field->setFocus();
             }
         },
         {}},
        {QStringLiteral("kit_dialog"), QSize(480, 560), buildDialogPage, openDialog, {}},
        {QStringLiteral("kit_pastel_badges"), QSize(560, 360), buildBadgeBoard, {}, {}},
        {QStringLiteral("kit_code_glare"), QSize(420, 420), buildGlareBoard, {}, {}},
    };
}

}  // namespace corvane::gallery
