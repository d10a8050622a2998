#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <functional>

class QWidget;

namespace corvane::gallery {

// One picture of the gallery: a page (or a board of components) built with fake data and
// rendered offscreen to <name>.png.
struct GalleryPage {
    QString name;                         // file name without extension
    QSize size;                           // logical size of the rendered page
    std::function<QWidget*()> build;      // makes the page (the gallery owns it)
    std::function<void(QWidget*)> ready;  // optional: poses the page once it is laid out
    std::function<void()> after;          // optional: undoes global settings once rendered
};

// The pages of the UI kit: sample settings page, loader, choice grids, dialogs and controls,
// badges, code glare.
QList<GalleryPage> kitPages();

// The passwords list, the login editor and the settings page (with their dialogs), over a real
// vault in a temporary folder and fake platform services.
QList<GalleryPage> screenPages();
// The home screen in its states (empty, accounts, hidden codes, vault error, loading) and the
// lock overlay.
QList<GalleryPage> homePages();
// The camera screen (scanning with a fake camera, no camera, a hint) and the add-account screen
// (a new account with a validation message, an account being edited).
QList<GalleryPage> enrollPages();
// The sign-in approval page: loading, the two failure cards, no, one and two trusted accounts, a
// picked code, with and without the requesting device.
QList<GalleryPage> approvalPages();
// The app-updates page: checking, up to date, an update with its notes, a download half way, a
// package ready to open, a failed check.
QList<GalleryPage> updatePages();
// The secure-backup page: no kit, a kit without a backup, a saved backup, and its kit, open-kit,
// passphrase and delete dialogs.
QList<GalleryPage> backupPages();
// The link-a-device page: before the first circle, a circle with its PIN and countdown, a
// renewal running, the scan card, the PIN dialog, the confirmation and the result message.
QList<GalleryPage> linkPages();

}  // namespace corvane::gallery
