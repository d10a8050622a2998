// Scan-to-sign-in end to end with a real browser. Headless Chromium shows the demo relying
// party's enroll and sign-in pages; their screenshots are what the program's fake camera sees.
// The party becomes trusted through corvane-server's signed directory, the program enrolls the
// account from the enroll page's circle, approves (or, with a wrong match code, rejects) the
// sign-in page's circle, and Chromium's page shows how the sign-in ended.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <fstream>

#include "app/corvane_app.h"
#include "app/navigator.h"
#include "app/snack_messenger.h"
#include "await_task.h"
#include "core/json.h"
#include "demo_relying_party.h"
#include "deployment/deployment_settings.h"
#include "http_server.h"
#include "net/qt_http_client.h"
#include "net/test_certificate_authority.h"
#include "net/tls_test_server.h"
#include "norrin_ui/settings_list_tile.h"
#include "operator_tools.h"
#include "platform/fakes/fake_camera_service.h"
#include "scan_login/relying_party_directory.h"
#include "scan_login/trusted_relying_party.h"
#include "screens/add_account_screen.h"
#include "screens/circular_code_camera_screen.h"
#include "screens/home_screen.h"
#include "screens/scan_jewel_dock.h"
#include "screens/scan_login_approval_screen.h"
#include "server/running_server.h"
#include "server_config.h"
#include "state/accounts_notifier.h"
#include "ui_fixture.h"

namespace corvane {
namespace {

constexpr int kWaitMs = 120'000;  // Chromium, a sanitizer build and decoding a screenshot

std::int64_t realNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The parts of the browser end besides Chromium that are missing, or "" when all are there.
std::string missingDriverParts(QString& python, QString& chromedriver) {
    // Debian's own interpreter, where python3-selenium installs.
    python = QStandardPaths::findExecutable("python3", {"/usr/bin"});
    if (python.isEmpty()) {
        python = QStandardPaths::findExecutable("python3");
    }
    chromedriver = QStandardPaths::findExecutable("chromedriver");
    std::string missing;
    if (chromedriver.isEmpty()) {
        missing += " chromium-driver";
    }
    if (python.isEmpty() ||
        QProcess::execute(python, {"-c", "import selenium, cryptography"}) != 0) {
        missing += " python3-selenium python3-cryptography";
    }
    return missing;
}

// demo_rp_browser.py: one command a line in, one JSON answer a line out.
class BrowserDriver {
  public:
    // Starts the driver; Chromium's home, caches and profile all lie under `home`.
    bool start(const QString& python, const QString& home, QStringList arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        environment.insert("XDG_CONFIG_HOME", home + "/.config");
        environment.insert("XDG_CACHE_HOME", home + "/.cache");
        environment.insert("XDG_DATA_HOME", home + "/.local/share");
        process_.setProcessEnvironment(environment);
        process_.setProgram(python);
        process_.setArguments(QStringList{DEMO_RP_BROWSER_SCRIPT} + arguments);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
        return process_.waitForStarted() && !read().contains("error");
    }
    ~BrowserDriver() {
        if (process_.state() != QProcess::NotRunning) {
            process_.write("quit\n");
            if (!process_.waitForFinished(30'000)) {
                process_.kill();
                process_.waitForFinished();
            }
        }
    }
    // Sends a command and waits for its answer; {"error": …} when the driver failed or ended.
    Json command(const std::string& line) {
        process_.write(QByteArray::fromStdString(line + "\n"));
        return read();
    }

  private:
    Json read() {
        const bool answered = QTest::qWaitFor(
            [&] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; },
            kWaitMs);
        if (!answered || !process_.canReadLine()) {
            return Json{{"error", "the browser driver ended: " +
                                      process_.readAllStandardError().toStdString()}};
        }
        return parseJson(process_.readLine().trimmed().toStdString());
    }

    QProcess process_;
};

class DemoRpBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        chromium = QStandardPaths::findExecutable("chromium");
        if (chromium.isEmpty()) {
            GTEST_SKIP() << "Chromium is not installed, so the browser end to end cannot run "
                            "(scripts/install-deps installs chromium, chromium-driver and "
                            "python3-selenium)";
        }
        const std::string missing = missingDriverParts(python, chromedriver);
        ASSERT_EQ(missing, "") << "Chromium is here but not what drives it; install" << missing
                               << " (scripts/install-deps)";
        const std::string serviceHost(deployment::kServiceHost);
        demoHost = "demo." + TrustedRelyingParties::shared().trustedDomain();

        // One certificate of a throw-away authority for both hosts, as PEM files.
        const test::TestServerIdentity identity = authority.issue({demoHost, serviceHost});
        writeFile(files.path() / "cert.pem", identity.certificate.toPem().toStdString());
        writeFile(files.path() / "key.pem", identity.key.toPem().toStdString());
        server::ListenOptions listen;
        listen.certificateFile = (files.path() / "cert.pem").string();
        listen.keyFile = (files.path() / "key.pem").string();

        // The demo party on its own origin, on the test's clock.
        demo::DemoPartySettings settings;
        settings.origin = "https://" + demoHost;
        party = std::make_unique<demo::DemoRelyingParty>(settings, [this] { return now.load(); });
        partyServer = std::make_unique<server::HttpServer>(*party, listen, partyLog);
        partyServer->start();

        // corvane-server publishes the party as row 3 of its signed directory.
        const std::string publicHex =
            server::writeKeyPair((files.path() / "directory.key").string());
        writeFile(files.path() / "rows.json", "[" + party->directoryRow() + "]");
        server::ServiceOptions service;
        service.directoryRowsFile = (files.path() / "rows.json").string();
        service.directorySeed = server::readSeedFile((files.path() / "directory.key").string());
        vendor = std::make_unique<test::RunningServer>(std::move(service), listen);
        vendorProxy = std::make_unique<test::ConnectProxy>(vendor->port());
        partyProxy = std::make_unique<test::ConnectProxy>(partyServer->port());

        // The program learns the party from the directory, as at its start.
        RelyingPartyDirectory directory(QtHttpClient::factory(clientOptions(*vendorProxy)),
                                        TrustedRelyingParties::shared(), serviceHost,
                                        fromHex(publicHex), *fixture.time);
        test::awaitTask(directory.sync());
        const TrustedRelyingParty trusted = TrustedRelyingParties::shared().require(3);
        ASSERT_EQ(trusted.name, "Corvane Demo");
        ASSERT_EQ(trusted.origin.host(), demoHost);

        // The program, whose every HTTP client reaches the party's server.
        rig->cameras = {{"back", "Back", true}};
        fixture.cameraService = std::make_shared<FakeCameraService>(rig);
        fixture.httpClients = QtHttpClient::factory(clientOptions(*partyProxy));
        app = std::make_unique<CorvaneApp>(fixture.takeContainer());
        app->messenger()->setDisplayTime(20);
        QObject::connect(app->messenger(), &SnackMessenger::messageShown,
                         [this](const QString& text) { shown.append(text); });
        app->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(app->window()));

        const QString folder = QString::fromStdString(files.path().string());
        ASSERT_TRUE(browser.start(
            python, folder,
            {QString::fromStdString(settings.origin), QString::number(partyServer->port()),
             QString::fromStdString(listen.certificateFile), folder, chromium, chromedriver}));
    }
    void TearDown() override {
        app.reset();
        QCoreApplication::processEvents();
        if (partyServer) {
            partyServer->stop();
            partyServer->wait();
        }
    }

    HttpClientOptions clientOptions(const test::ConnectProxy& proxy) const {
        HttpClientOptions options;
        options.trustedAuthorities = QList<QSslCertificate>{authority.certificate()};
        options.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", proxy.port());
        return options;
    }
    // Runs a browser command; a failed one fails the test with the driver's text.
    Json page(const std::string& command) {
        const Json answer = browser.command(command);
        EXPECT_FALSE(answer.contains("error")) << command << ": " << dumpCompact(answer);
        return answer;
    }
    // The screenshot of the page as the camera's picture, for every capture from now on.
    void pointCameraAt(const Json& shot) {
        QFile file(QString::fromStdString(shot.value("screenshot", std::string())));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << dumpCompact(shot);
        rig->blankPicture = file.readAll();
        rig->pictures.clear();
    }
    std::vector<AuthAccount> accounts() {
        AccountsNotifier& notifier = app->container().accountsProvider();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !notifier.value().isLoading(); }, kWaitMs));
        return notifier.value().hasData() ? notifier.value().value() : std::vector<AuthAccount>{};
    }
    ScanLoginApprovalScreen* approvalPage() {
        return qobject_cast<ScanLoginApprovalScreen*>(app->navigator()->currentPage());
    }
    // Scans the sign-in page with the scan dock and waits for the approval page's choices.
    ScanLoginApprovalScreen* scanSignIn() {
        QTest::mouseClick(app->home()->scanDock(), Qt::LeftButton);
        const auto* camera =
            qobject_cast<CircularCodeCameraScreen*>(app->navigator()->currentPage());
        EXPECT_NE(camera, nullptr);
        EXPECT_TRUE(camera == nullptr || camera->mode() == CircularCodeScanMode::signIn);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return approvalPage() != nullptr &&
                       approvalPage()->view() != ScanLoginApprovalScreen::View::loading;
            },
            kWaitMs))
            << rig->calls.join(", ").toStdString();
        ScanLoginApprovalScreen* screen = approvalPage();
        if (screen != nullptr) {
            EXPECT_EQ(screen->view(), ScanLoginApprovalScreen::View::approval);
        }
        return screen;
    }
    QAbstractButton* codeTile(ScanLoginApprovalScreen* screen, const std::string& code) {
        for (QAbstractButton* tile : screen->findChildren<QAbstractButton*>()) {
            if (tile->accessibleName() == QString::fromStdString("Match code " + code) &&
                tile->isVisibleTo(screen)) {
                return tile;
            }
        }
        return nullptr;
    }

    QString python, chromium, chromedriver;
    std::string demoHost;
    test::TempFolder files;
    test::TestCertificateAuthority authority;
    std::atomic<std::int64_t> now{realNow()};
    test::UiFixture fixture{now.load()};
    test::SharedLog partyLog;
    std::unique_ptr<demo::DemoRelyingParty> party;
    std::unique_ptr<server::HttpServer> partyServer;
    std::unique_ptr<test::RunningServer> vendor;
    std::unique_ptr<test::ConnectProxy> vendorProxy;
    std::unique_ptr<test::ConnectProxy> partyProxy;
    std::shared_ptr<FakeCameraRig> rig = std::make_shared<FakeCameraRig>();
    std::unique_ptr<CorvaneApp> app;
    QStringList shown;
    BrowserDriver browser;
};

TEST_F(DemoRpBrowser, EnrollThenSignInWithTheRightCodeAndThenAWrongOne) {
    // Enroll: the page's circle, read by the camera screen in enrollment mode, adds the account.
    const Json enrolled = page("enroll ana@demo");
    EXPECT_EQ(enrolled.value("caption", std::string()).rfind("Corvane Demo \u00B7 ana@demo.", 0),
              0u)
        << dumpCompact(enrolled);
    EXPECT_EQ(page("audit"), Json({{"problems", Json::array()}}));
    pointCameraAt(enrolled);
    QToolButton* add = nullptr;
    for (QToolButton* button : app->home()->findChildren<QToolButton*>()) {
        if (button->accessibleName() == "Add account" && button->isVisibleTo(app->home())) {
            add = button;
        }
    }
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    auto* addScreen = qobject_cast<AddAccountScreen*>(app->navigator()->currentPage());
    ASSERT_NE(addScreen, nullptr);
    addScreen->findChild<norrin::SettingsListTile*>("scanTile")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->navigator()->depth() == 1; }, kWaitMs))
        << rig->calls.join(", ").toStdString();
    const std::vector<AuthAccount> stored = accounts();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].issuer, "Corvane Demo");
    EXPECT_EQ(stored[0].label, "ana@demo");

    // Sign in: the approval page offers the code the browser shows; picking it signs in.
    const Json signIn = page("signin");
    const std::string matchCode = signIn.value("matchCode", std::string());
    ASSERT_EQ(matchCode.size(), 2u) << dumpCompact(signIn);
    EXPECT_EQ(page("audit"), Json({{"problems", Json::array()}}));
    pointCameraAt(signIn);
    ScanLoginApprovalScreen* screen = scanSignIn();
    ASSERT_NE(screen, nullptr);
    // Who asks, as the party's channel told the program: its name, host and the browser.
    const auto labelText = [&](const char* name) {
        auto* label = screen->findChild<QLabel*>(name);
        return label != nullptr ? label->text().toStdString() : std::string("(none)");
    };
    EXPECT_EQ(labelText("partyName"), "Corvane Demo");
    EXPECT_EQ(labelText("partyHost"), demoHost);
    EXPECT_EQ(labelText("requestingDevice"), "Chrome on Linux");
    QAbstractButton* right = codeTile(screen, matchCode);
    ASSERT_NE(right, nullptr) << matchCode;
    QTest::mouseClick(right, Qt::LeftButton);
    auto* approve = screen->findChild<QPushButton*>("approveButton");
    ASSERT_TRUE(approve->isEnabled());
    QTest::mouseClick(approve, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.contains("Sign-in approved"); }, kWaitMs))
        << shown.join(" | ").toStdString();
    EXPECT_EQ(fixture.authenticator->reasons(), QStringList{"Approve sign-in to Corvane Demo"});
    EXPECT_EQ(page("result"), Json({{"state", "approved"},
                                    {"heading", "Signed in"},
                                    {"text", "You are signed in as ana@demo."},
                                    {"focused", "signin-result"}}));

    // A wrong code: the program rejects at the party and closes the page with false; the
    // browser's page shows the rejection.
    const Json second = page("signin");
    const std::string secondCode = second.value("matchCode", std::string());
    pointCameraAt(second);
    screen = scanSignIn();
    ASSERT_NE(screen, nullptr);
    auto outcome = std::make_shared<std::optional<ScanLoginApprovalScreen::Outcome>>();
    QObject::connect(screen, &ScanLoginApprovalScreen::closed, screen,
                     [outcome, screen] { *outcome = screen->outcome(); });
    QAbstractButton* wrong = nullptr;
    for (QAbstractButton* tile : screen->findChildren<QAbstractButton*>()) {
        const QString name = tile->accessibleName();
        if (name.startsWith("Match code ") &&
            name != QString::fromStdString("Match code " + secondCode)) {
            wrong = tile;
        }
    }
    ASSERT_NE(wrong, nullptr);
    QTest::mouseClick(wrong, Qt::LeftButton);
    QTest::mouseClick(screen->findChild<QPushButton*>("approveButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->has_value(); }, kWaitMs));
    EXPECT_EQ(**outcome, ScanLoginApprovalScreen::Outcome(false));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shown.contains("That code does not match the website. Scan a new circle."); },
        kWaitMs))
        << shown.join(" | ").toStdString();
    EXPECT_EQ(page("result"), Json({{"state", "rejected"},
                                    {"heading", "Sign-in rejected"},
                                    {"text", "The sign-in was rejected in Corvane."},
                                    {"focused", "signin-result"}}));
    // Device authentication was asked only for the approval.
    EXPECT_EQ(fixture.authenticator->reasons().size(), 1);
}

}  // namespace
}  // namespace corvane
