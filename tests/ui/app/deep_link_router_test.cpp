#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "app/deep_link_router.h"
#include "core/deep_link_uri.h"
#include "packet_fixtures.h"
#include "platform/deep_link_source.h"
#include "state/accounts_notifier.h"
#include "ui_fixture.h"

namespace corvane {
namespace {

QString enrollmentLink(std::string_view issuer = "Acme") {
    return QString::fromStdString("corvane://totp/add?payload=" +
                                  encodeUnpaddedBase64Url(testing::enrollmentPacket(issuer)));
}

// A sign-in link; `channel` tells two requests apart.
QString signInLink(std::uint8_t channel = 0) {
    Bytes packet = testing::signInPacket();
    packet[8] = channel;
    return QString::fromStdString("corvane://signin?payload=" + encodeUnpaddedBase64Url(packet));
}

// The router over the test container, with the application around it played by the test: the
// messages shown, the lock, and the approval pages opened (each closed by the test).
class DeepLinkRouterTest : public ::testing::Test {
  protected:
    void make(std::optional<QString> startLink = std::nullopt) {
        source = std::make_unique<DeepLinkSource>(std::move(startLink));
        DeepLinkRouter::Hooks hooks;
        hooks.showMessage = [this](const QString& text) { messages.append(text); };
        hooks.locked = [this] { return locked; };
        hooks.openApproval = [this](const ScanLoginPayload& payload,
                                    DeepLinkRouter::ApprovalClosed closed) {
            opened.push_back(payload.channelIdHex());
            close = std::move(closed);
        };
        router = std::make_unique<DeepLinkRouter>(fixture.container(), *source, std::move(hooks));
    }
    std::vector<std::string> issuers() {
        std::vector<std::string> out;
        for (const AuthAccount& account : fixture.container().accountsProvider().value().value()) {
            out.push_back(account.issuer);
        }
        return out;
    }

    test::UiFixture fixture{testing::kTestNow};
    std::unique_ptr<DeepLinkSource> source;
    std::unique_ptr<DeepLinkRouter> router;
    QStringList messages;
    bool locked = false;
    std::vector<std::string> opened;  // channel ids of the approval pages opened
    DeepLinkRouter::ApprovalClosed close;
};

TEST_F(DeepLinkRouterTest, StartLinkImportsOnceTheVaultHasLoadedAndRepeatsAreDropped) {
    make(enrollmentLink("Acme"));
    router->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 5000));
    EXPECT_EQ(messages, QStringList{"Imported Acme securely"});
    EXPECT_EQ(issuers(), std::vector<std::string>{"Acme"});

    // The same link again, delivered through the stream, does nothing; another one imports.
    source->deliver(enrollmentLink("Acme"));
    source->deliver(enrollmentLink("Other"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() == 2; }, 5000));
    QTest::qWait(20);
    EXPECT_EQ(messages.last(), "Imported Other securely");
    EXPECT_EQ(issuers().size(), 2u);
}

// Links handed over while the program is still starting (before the router listens, or while
// it handles the start link) are not lost: they follow the start link, in order.
TEST_F(DeepLinkRouterTest, LinksHandedOverBeforeTheRouterListensFollowTheStartLink) {
    make(enrollmentLink("Acme"));
    source->deliver(enrollmentLink("Early"));
    router->start();
    source->deliver(enrollmentLink("Later"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() == 3; }, 5000));
    EXPECT_EQ(messages, (QStringList{"Imported Acme securely", "Imported Early securely",
                                     "Imported Later securely"}));
    EXPECT_TRUE(source->takeWaiting().isEmpty());
}

TEST(DeepLinkSource, OnlyTheLatestLinksWaitForAListener) {
    DeepLinkSource source;
    for (int i = 0; i < DeepLinkSource::kMaxWaiting + 4; ++i) {
        source.deliver(QString::number(i));
    }
    const QStringList waiting = source.takeWaiting();
    ASSERT_EQ(waiting.size(), DeepLinkSource::kMaxWaiting);
    EXPECT_EQ(waiting.first(), "4");
    EXPECT_EQ(waiting.last(), QString::number(DeepLinkSource::kMaxWaiting + 3));
    QSignalSpy received(&source, &DeepLinkSource::linkReceived);
    source.deliver("now");
    EXPECT_EQ(received.count(), 1);
    EXPECT_TRUE(source.takeWaiting().isEmpty());
}

TEST_F(DeepLinkRouterTest, LinksThatFailBecomeMessages) {
    make();
    router->start();
    struct Case {
        QString link;
        QString message;
    } cases[] = {
        // Host "signin" without "payload" is no sign-in link: the import decoder refuses it.
        {"corvane://signin?channel=1",
         "Corvane import rejected: Format error: Invalid Corvane import link"},
        {"https://example.com/",
         "Corvane import rejected: Format error: Invalid Corvane import link"},
        {"corvane://signin?payload=AAAA", "Sign-in link rejected: "},
        {"corvane://totp/add?payload=" + QString(DeepLinkRouter::kMaxLinkLength, 'A'),
         "Corvane import rejected: Format error: Invalid Corvane import link"},
    };
    for (const Case& c : cases) {
        messages.clear();
        router->handle(c.link);
        ASSERT_EQ(messages.size(), 1) << c.link.left(60).toStdString();
        EXPECT_TRUE(messages.first().startsWith(c.message)) << messages.first().toStdString();
    }
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(router->pendingSignIn().has_value());
}

TEST_F(DeepLinkRouterTest, SignInWhileLockedOpensAfterTheUnlock) {
    make();
    router->start();
    locked = true;
    source->deliver(signInLink(1));
    QTest::qWait(20);
    EXPECT_TRUE(opened.empty());
    ASSERT_TRUE(router->pendingSignIn().has_value());

    locked = false;
    router->openPendingSignIn();  // what the app lock calls after a successful unlock
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, 2000));
    EXPECT_TRUE(router->signInOpen());
    EXPECT_FALSE(router->pendingSignIn().has_value());
    close(true);
    EXPECT_FALSE(router->signInOpen());
    EXPECT_EQ(messages, QStringList{"Sign-in approved. Return to the browser to finish."});
}

TEST_F(DeepLinkRouterTest, LaterSignInsWaitWhileAnApprovalIsOpenAndTheNewestWins) {
    make();
    router->start();
    source->deliver(signInLink(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, 2000));
    source->deliver(signInLink(2));
    source->deliver(signInLink(3));
    QTest::qWait(20);
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_TRUE(router->pendingSignIn().has_value());
    EXPECT_EQ(router->pendingSignIn()->channelIdHex().substr(0, 2), "03");

    close(false);  // rejected: no message, and the pending one waits for the next attempt
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(router->pendingSignIn().has_value());
    router->openPendingSignIn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 2; }, 2000));
    EXPECT_EQ(opened.back().substr(0, 2), "03");
}

}  // namespace
}  // namespace corvane
