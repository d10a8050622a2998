/*
 * Checks that a directory sync started at launch, against a service that answers 500 after 1.5 s,
 * neither holds back the account list nor shows a message, logs anything, or changes the shared
 * relying-party table. A counting client wraps the real Qt client so the test can tell when the
 * sync has finished. A global message handler collects Qt's log output while the app lives.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <string>
#include <vector>

#include "app/app_window.h"
#include "app/corvane_app.h"
#include "app/snack_messenger.h"
#include "deployment/deployment_settings.h"
#include "net/https_testbed.h"
#include "scan_login/trusted_relying_party.h"
#include "screens/home_screen.h"
#include "screens/vault_list.h"
#include "ui_fixture.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

// A real client that counts how often its users close it: the directory sync closes its client
// last, whatever the answer.
class CountingClient final : public HttpClient {
  public:
    // The counter is held by reference, so the test's int must outlive every client the factory
    // hands out.
    CountingClient(HttpClientOptions options, int& closes) : inner_(options), closes_(closes) {}
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        return inner_.send(std::move(request));
    }
    void close() override {
        ++closes_;
        inner_.close();
    }

  private:
    QtHttpClient inner_;
    int& closes_;
};

// Qt's messages of the running test, kept instead of printed.
std::vector<QString> gMessages;

void keepMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    gMessages.push_back(text);
}

std::vector<int> sharedPartyIds() {
    std::vector<int> ids;
    for (const TrustedRelyingParty& row : TrustedRelyingParties::shared().rows()) {
        ids.push_back(row.id);
    }
    return ids;
}

TEST(StartupDirectorySync, AFailingServiceDelaysNothingAndShowsNothing) {
    test::HttpsTestbed bed{{std::string(deployment::kServiceHost)}};
    test::ScriptedResponse failure;
    failure.status = 500;
    // Holding back the response head for 1.5 s keeps the request open long enough to prove the
    // list appears before any answer.
    failure.headDelay = 1500ms;
    bed.server.respondWith(failure);
    int closes = 0;

    test::UiFixture fixture;
    VaultContents contents;
    contents.accounts = {test::totpAccount("a1", "GitHub"), test::totpAccount("a2", "Mail")};
    fixture.seed(contents);
    const std::vector<int> partiesBefore = sharedPartyIds();

    gMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    {
        // The app lives in its own scope, so it is destroyed before the old handler returns and
        // messages logged during teardown are also captured.
        CorvaneApp app(fixture.takeContainer());
        app.setDirectoryClients([&bed, &closes]() -> std::unique_ptr<HttpClient> {
            return std::make_unique<CountingClient>(bed.clientOptions(), closes);
        });
        QSignalSpy shown(app.messenger(), &SnackMessenger::messageShown);
        QSignalSpy firstFrame(app.window(), &AppWindow::firstFrameShown);
        app.show();
        ASSERT_TRUE(firstFrame.wait(2000));
        app.startHooks();

        // The accounts are listed while the directory request is still unanswered.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return app.home()->vaultList()->visibleCards().size() == 2; }, 1000));
        // No close yet shows that the sync was still waiting when the cards appeared.
        EXPECT_EQ(closes, 0);

        ASSERT_TRUE(QTest::qWaitFor([&] { return closes == 1; }, 5000));
        ASSERT_EQ(bed.server.requests().size(), 1u);
        EXPECT_EQ(bed.server.requests()[0].target, "/api/corvane/relying-parties");
        // A short wait gives a late snack message time to be emitted before the count is checked.
        QTest::qWait(50);
        EXPECT_EQ(shown.count(), 0);
        EXPECT_EQ(app.home()->vaultList()->visibleCards().size(), 2u);
    }
    qInstallMessageHandler(previous);
    // A failed sync must leave the shared table exactly as it was seeded.
    EXPECT_EQ(sharedPartyIds(), partiesBefore);
    EXPECT_EQ(gMessages, std::vector<QString>{});
}

}  // namespace
}  // namespace corvane
