// The secure-backup page in its three states and with its dialogs, over a backup service
// answered in-process and an in-memory secure store.
#include <QApplication>
#include <QByteArray>
#include <QLabel>
#include <QLineEdit>
#include <memory>
#include <string>

#include "core/vault_contents.h"
#include "gallery.h"
#include "gallery_window.h"
#include "net/http_client.h"
#include "screens/cloud_backup_screen.h"
#include "security/cloud_backup.h"
#include "security/encrypted_export.h"
#include "security/in_memory_secure_store.h"

namespace corvane::gallery {
namespace {

// The seal and the restore dialog both use this passphrase, so the restore can open the stored
// copy.
constexpr const char* kPassphrase = "correct horse battery";

// The copy the service keeps: three accounts and two logins sealed under kPassphrase, as Base64.
const std::string& sealedCopy() {
    // Built on first use and kept for the rest of the run; sealContentsBlocking returns the sealed
    // bytes directly, so no event loop is needed here.
    static const std::string copy = [] {
        VaultContents contents;
        for (const char* issuer : {"GitHub", "Proton", "Mastodon"}) {
            contents.accounts.push_back(AuthAccount{issuer, issuer, "alice", "JBSWY3DPEHPK3PXP",
                                                    TotpAlgorithm::sha1, 6, 30});
        }
        contents.logins.push_back(LoginItem{"l1", "Forum", "alice", "pw", "", ""});
        contents.logins.push_back(LoginItem{"l2", "Bank", "alice", "pw", "", ""});
        const Bytes sealed = EncryptedExport::sealContentsBlocking(contents, kPassphrase);
        // The sealed bytes go through QByteArray only for its Base64 encoding, which the service's
        // JSON carries as a string.
        return QByteArray(reinterpret_cast<const char*>(sealed.data()),
                          static_cast<qsizetype>(sealed.size()))
            .toBase64()
            .toStdString();
    }();
    return copy;
}

// The backup service, answered in-process: a stored copy at revision 3, or none.
class GalleryBackupService final : public HttpClient {
  public:
    explicit GalleryBackupService(bool hasCopy) : hasCopy_(hasCopy) {}
    // The request is ignored, and every send gets the same answer: 200 with the stored copy at
    // revision 3, or a 404 with no headers and no body.
    QCoro::Task<HttpResponse> send(HttpRequest) override {
        HttpResponse response;
        response.status = hasCopy_ ? 200 : 404;
        if (hasCopy_) {
            response.headers = {{"Content-Type", "application/json"}};
            response.body = R"({"encryptedBlob":")" + sealedCopy() +
                            R"(","revision":3,"createdAt":"2026-12-01T10:00:00Z"})";
        }
        co_return response;
    }
    // There is nothing to end, because send never waits.
    void close() override {}

  private:
    bool hasCopy_;
};

enum class State { noKit, kitOnly, protectedVault };

QWidget* backupPage(State state) {
    auto store = std::make_shared<InMemorySecureStore>();
    // Every state except noKit gets a backup kit written into the store before the window is built
    // over it.
    if (state != State::noKit) {
        bool written = false;
        // The coroutine lambda is called at once with the store and the flag; settle then runs
        // events until it has set the flag.
        auto writing = [](std::shared_ptr<InMemorySecureStore> into, bool& flag) -> QCoro::Task<> {
            SecureBackupCredentialStore credentials(into);
            BackupCredentials kit{"q3W0cO1jM5tH7lE7nS2xHe",
                                  "Jf9sD2kL7qW4eR1tY6uI3oP8aS5dF0gH2jK4lZ7xC9v"};
            QCoro::Task<> writing = credentials.write(std::move(kit));
            co_await std::move(writing);
            flag = true;
        }(store, written);
        settle([&] { return written; });
    }
    PlatformServices services;
    services.secureStore = store;
    // Only protectedVault has a copy on the service; kitOnly has a kit, but the service answers
    // 404.
    const bool hasCopy = state == State::protectedVault;
    services.httpClients = [hasCopy] { return std::make_unique<GalleryBackupService>(hasCopy); };
    // The window starts with an empty vault and gets the store and the fake service through its
    // services.
    auto* board = new GalleryWindow(VaultContents{}, std::move(services));
    board->push(CloudBackupScreen::create(board->container(), *board));
    return board;
}

CloudBackupScreen* pageOf(QWidget* board) {
    return qobject_cast<CloudBackupScreen*>(static_cast<GalleryWindow*>(board)->top());
}

// True once the restore asks whether to replace the vault.
bool replaceAsked(QWidget* window) {
    // Matches only a visible dialog title with exactly this text, so a hidden dialog or a
    // different one does not count.
    for (QLabel* label : window->findChildren<QLabel*>("dialogTitle")) {
        if (label->isVisible() && label->text() == "Replace local vault?") {
            return true;
        }
    }
    return false;
}

// Waits for the load, then runs `action` on the page (none: just the page).
std::function<void(QWidget*)> loadedThen(std::function<void(CloudBackupScreen*)> action = {}) {
    return [action](QWidget* board) {
        // Waits until the page is no longer busy, so every page is captured after its first load;
        // with no action, that is all it does.
        settle([board] { return !pageOf(board)->busy(); });
        if (action) {
            action(pageOf(board));
            settle([] { return false; });  // lets the dialog open and lay out
        }
    };
}

}  // namespace

QList<GalleryPage> backupPages() {
    const QSize size(480, 1500);
    const QSize dialogSize(480, 820);
    return {
        {"backup_no_kit", size, [] { return backupPage(State::noKit); }, loadedThen(), {}},
        {"backup_kit_ready", size, [] { return backupPage(State::kitOnly); }, loadedThen(), {}},
        {"backup_protected",
         size,
         [] { return backupPage(State::protectedVault); },
         loadedThen(),
         {}},
        {"backup_kit_dialog",
         dialogSize,
         [] { return backupPage(State::protectedVault); },
         loadedThen([](CloudBackupScreen* page) { page->createOrShowKit(); }),
         {}},
        {"backup_open_kit_dialog",
         dialogSize,
         [] { return backupPage(State::noKit); },
         loadedThen([](CloudBackupScreen* page) { page->openKit(); }),
         {}},
        {"backup_passphrase_dialog",
         dialogSize,
         [] { return backupPage(State::kitOnly); },
         loadedThen([](CloudBackupScreen* page) {
             page->backUp();
             // Waits for any line edit to appear, then fills the field named passphraseField if it
             // is there.
             settle([page] { return page->window()->findChild<QLineEdit*>() != nullptr; });
             if (auto* field = page->window()->findChild<QLineEdit*>("passphraseField")) {
                 field->setText("correct horse battery");
             }
         }),
         {}},
        {"backup_rotate_dialog",
         dialogSize,
         [] { return backupPage(State::protectedVault); },
         loadedThen([](CloudBackupScreen* page) { page->replaceKit(); }),
         {}},
        {"backup_replace_vault_dialog",
         dialogSize,
         [] { return backupPage(State::protectedVault); },
         loadedThen([](CloudBackupScreen* page) {
             page->restore();
             QWidget* window = page->window();
             // Once the passphrase field appears it gets kPassphrase, the one the copy was sealed
             // under, and returnPressed is invoked as if Enter were pressed.
             settle([window] { return window->findChild<QLineEdit*>("passphraseField"); });
             if (auto* field = window->findChild<QLineEdit*>("passphraseField")) {
                 field->setText(kPassphrase);
                 QMetaObject::invokeMethod(field, "returnPressed");
             }
             // Runs up to ten settle rounds and stops as soon as the replace question is visible.
             for (int round = 0; round < 10 && !replaceAsked(window); ++round) {
                 settle([window] { return replaceAsked(window); });
             }
         }),
         {}},
        {"backup_delete_dialog",
         dialogSize,
         [] { return backupPage(State::protectedVault); },
         loadedThen([](CloudBackupScreen* page) { page->deleteBackup(); }),
         {}},
    };
}

}  // namespace corvane::gallery
