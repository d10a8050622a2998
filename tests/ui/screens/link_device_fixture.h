#pragma once

#include <QLineEdit>
#include <QTest>
#include <memory>
#include <string>

#include "await_task.h"
#include "device_link/device_link_crypto.h"
#include "device_link/device_link_payload.h"
#include "device_link/device_link_snapshot.h"
#include "net/fake_device_link_relay.h"
#include "net/https_testbed.h"
#include "norrin_ui/settings_choice_picker.h"
#include "norrin_ui/settings_choice_tile.h"
#include "norrin_ui/settings_list_tile.h"
#include "scan_login/os_scan_login_key_store.h"
#include "screen_fixture.h"
#include "screens/link_device_screen.h"
#include "security/base64.h"
#include "security/cloud_backup.h"
#include "test_host.h"
#include "ui_fixture.h"

namespace corvane::test {

constexpr const char* kRelayHost = "corvane.norrin.example";
constexpr int kLinkWaitMs = 60000;

// One device: its own data folder, in-memory stores, hand-driven time, a window to show pages in,
// and relay clients that reach the shared loopback relay through the test proxy.
struct LinkDevice {
    explicit LinkDevice(const HttpsTestbed& bed) {
        fixture.httpClients = QtHttpClient::factory(bed.clientOptions());
    }
    // Opens the "Link a device" page.
    LinkDeviceScreen* open() {
        page = LinkDeviceScreen::create(fixture.container(), host);
        host.push(page);
        return page;
    }
    // The vault as the file holds it now.
    VaultContents stored() {
        EncryptedVault direct(fixture.vaultFile,
                              std::make_shared<OsVaultKeyStore>(fixture.vaultKeys), FileSync::none);
        return awaitTask(direct.loadContents());
    }
    // The seed stored for (party, label), as Base64, or "none".
    std::string seed(std::int64_t party, const std::string& label) {
        OsScanLoginKeyStore keys(fixture.settingsStore);
        const auto found = awaitTask(keys.readSeed(party, label));
        return found ? toBase64(found->view()) : "none";
    }
    // The backup credentials stored now, as "vault/token", or "none".
    std::string backup() {
        SecureBackupCredentialStore store(fixture.settingsStore);
        const auto found = awaitTask(store.read());
        return found ? found->vaultId + "/" + found->token : "none";
    }
    bool idle() {
        return QTest::qWaitFor([&] { return !page->busy(); }, kLinkWaitMs);
    }
    norrin::SettingsListTile* tile(const char* name) {
        return page->findChild<norrin::SettingsListTile*>(name);
    }
    // Taps the picker's tile `index` (0 Show, 1 Scan).
    void pick(int index) {
        auto* picker = page->findChild<norrin::SettingsChoicePickerBase*>("modePicker");
        emit picker->choiceTapped(index);
    }
    // Waits for the PIN dialog, types `pin` and presses "Unlock".
    bool enterPin(const QString& pin) {
        if (!QTest::qWaitFor([&] { return openDialog(host.window) != nullptr; }, kLinkWaitMs)) {
            return false;
        }
        auto* field = openDialog(host.window)->findChild<QLineEdit*>("pinField");
        if (field == nullptr) {
            return false;
        }
        QTest::keyClicks(field, pin);
        return pressDialogButton(host.window, "Unlock");
    }

    UiFixture fixture;
    TestHost host;
    LinkDeviceScreen* page = nullptr;
};

// A sealed snapshot parked on `relay` under `pin`, as a sending device would leave it; the
// payload its circle carries, issued at `now`.
inline DeviceLinkPayload parkTransfer(FakeDeviceLinkRelay& relay,
                                      const DeviceLinkSnapshot& snapshot, const std::string& pin,
                                      std::int64_t now = 1'700'000'000) {
    const Bytes envelope = awaitTask(DeviceLinkCrypto::seal(snapshot.encode(), pin));
    const Bytes packet = DeviceLinkPayload::encode(
        DeviceLinkCrypto::randomBytes(16), DeviceLinkCrypto::randomBytes(32), now, now + 600);
    struct At final : Clock {
        std::int64_t seconds;
        explicit At(std::int64_t s) : seconds(s) {}
        Instant now() const override { return instantFromEpochSeconds(seconds); }
    };
    const DeviceLinkPayload payload = DeviceLinkPayload::decode(packet, At(now));
    relay.transfers[payload.transferIdHex()] =
        FakeDeviceLinkRelay::Transfer{payload.tokenHex(), toBase64(envelope), now + 600};
    return payload;
}

// A sign-in key for `party` and `label` whose seed is 32 bytes of `fill`.
inline ScanLoginCredential signInKey(std::int64_t party, std::string label, std::uint8_t fill) {
    SecretBytes seed(32);
    std::fill(seed.data(), seed.data() + 32, fill);
    return ScanLoginCredential{party, std::move(label), std::move(seed)};
}

}  // namespace corvane::test
