/*
 * Tests the single-instance channel. The first start listens on a socket under a runtime folder,
 * and later starts hand over a deep link, or an empty string to just ask for the window; each
 * arrives as messageReceived. Hand-overs run on a worker thread while the main thread keeps its
 * event loop turning, because the listening side accepts connections only from that loop. The
 * tests also check the folder permissions the channel needs, the replacement of a leftover socket
 * file, and which command-line argument counts as a deep link.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include "platform/deep_link_source.h"
#include "platform/linux/single_instance.h"

namespace corvane {
namespace {

// A later start's hand-over, run beside the event loop the listening side needs.
bool handOverFromAnotherThread(const QString& runtime, const QString& link) {
    QFuture<bool> handing =
        QtConcurrent::run([runtime, link] { return SingleInstance(runtime).handOver(link); });
    // qWait spins the event loop between checks, so the listener on this thread can accept and
    // read the message the worker is sending.
    while (!handing.isFinished()) {
        QTest::qWait(5);
    }
    return handing.result();
}

TEST(SingleInstance, ALaterStartHandsItsLinkToTheRunningOne) {
    QTemporaryDir runtime;
    EXPECT_FALSE(SingleInstance(runtime.path()).handOver("corvane://nobody"));  // nobody runs

    SingleInstance running(runtime.path());
    ASSERT_TRUE(running.listen()) << running.error().toStdString();
    QSignalSpy received(&running, &SingleInstance::messageReceived);
    const QString link = "corvane://totp/add?payload=ÁB";
    EXPECT_TRUE(handOverFromAnotherThread(runtime.path(), link));
    // The message may already have been delivered while the hand-over was awaited, so the count is
    // checked before waiting for the signal.
    ASSERT_TRUE(received.count() == 1 || received.wait(2000));
    EXPECT_EQ(received.takeFirst().first().toString(), link);
    // A start without a link only asks for the window.
    EXPECT_TRUE(handOverFromAnotherThread(runtime.path(), QString()));
    ASSERT_TRUE(received.count() == 1 || received.wait(2000));
    EXPECT_EQ(received.takeFirst().first().toString(), QString());
    // A long link arrives in pieces and is delivered whole.
    const QString longLink = "corvane://totp/add?payload=" + QString(3000, 'A');
    EXPECT_TRUE(handOverFromAnotherThread(runtime.path(), longLink));
    ASSERT_TRUE(received.count() == 1 || received.wait(2000));
    EXPECT_EQ(received.takeFirst().first().toString(), longLink);
    // An oversized message is dropped unread.
    handOverFromAnotherThread(runtime.path(),
                              QString(int(SingleInstance::kMaxMessageBytes) + 1, 'x'));
    QTest::qWait(50);
    EXPECT_EQ(received.count(), 0);

    // Only the user reaches the channel.
    const QFileInfo folder(QFileInfo(running.socketPath()).path());
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
}

TEST(SingleInstance, RefusesAFolderOthersCanReachAndReplacesAStaleSocket) {
    QTemporaryDir runtime;
    const QString folder = QDir(runtime.path()).filePath("corvane");
    ASSERT_TRUE(QDir().mkdir(folder));
    // Group and others get read and search rights, which listen must refuse.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::ExeOther);
    SingleInstance open(runtime.path());
    EXPECT_FALSE(open.listen());
    EXPECT_TRUE(open.error().contains("only this user")) << open.error().toStdString();

    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        SingleInstance crashed(runtime.path());
        ASSERT_TRUE(crashed.listen());
    }
    // The socket of a program that ended is taken over by the next one.
    QFile stale(QDir(folder).filePath("instance"));
    // Leaves a file at the socket's path even if the ended instance removed its socket, so the
    // next listen must replace an existing file.
    if (!stale.exists()) {
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.close();
    }
    SingleInstance next(runtime.path());
    ASSERT_TRUE(next.listen()) << next.error().toStdString();
    QSignalSpy received(&next, &SingleInstance::messageReceived);
    EXPECT_TRUE(handOverFromAnotherThread(runtime.path(), "corvane://again"));
    ASSERT_TRUE(received.count() == 1 || received.wait(2000));
}

TEST(DeepLinkArgument, OnlyAFirstArgumentThatIsACorvaneLinkCounts) {
    EXPECT_EQ(deepLinkArgument({"corvane://signin?payload=x"}), "corvane://signin?payload=x");
    // The scheme matches case-insensitively and needs no slashes. Only the first argument is
    // looked at, so a link that follows --help is ignored.
    EXPECT_EQ(deepLinkArgument({"CORVANE:import/x"}), "CORVANE:import/x");
    EXPECT_EQ(deepLinkArgument({}), std::nullopt);
    EXPECT_EQ(deepLinkArgument({"--help", "corvane://x"}), std::nullopt);
    EXPECT_EQ(deepLinkArgument({"/home/user/vault.cvv"}), std::nullopt);
}

}  // namespace
}  // namespace corvane
