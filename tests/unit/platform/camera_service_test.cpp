/*
 * Checks a camera service through its fake. runSerial must run queued coroutine operations one
 * after another in the order they were submitted, and a thrown error ends only the operation that
 * threw. The camera-list test drives a shared FakeCameraRig through found, empty and failing lists
 * and counts the loads, to show that only a successful, non-empty list is kept.
 */
#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "await_task.h"
#include "core/error.h"
#include "platform/fakes/fake_camera_service.h"

namespace corvane {
namespace {

using test::awaitTask;

// An operation that notes its start, waits `ms` on the event loop, notes its end, and fails
// when told to.
std::function<QCoro::Task<>()> step(QStringList& log, QString name, int ms, bool fails = false) {
    // log is captured by reference, so the list must outlive every operation returned here. The
    // name, the delay and the failure flag are copied into the lambda.
    return [&log, name, ms, fails]() -> QCoro::Task<> {
        log.append("start " + name);
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(ms);
        co_await timer;
        log.append("end " + name);
        if (fails) {
            throw std::runtime_error("camera busy");
        }
    };
}

TEST(CameraService, SerialOperationsRunOneAtATimeInOrderAndAFailureEndsOnlyItsOwn) {
    FakeCameraService service;
    QStringList log;
    // Durations shrink from 30 to 5 to 1 ms. If the operations overlapped, the later ones would
    // log their end first, so the strict start/end alternation expected below holds only when each
    // operation waits for the previous one.
    service.runSerial(step(log, "open 1", 30));
    service.runSerial(step(log, "release 1", 5, true));
    service.runSerial(step(log, "open 2", 1));
    // Six entries are three starts and three ends. open 2 still runs after release 1 threw.
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.size() == 6; }, 5000));
    EXPECT_EQ(log, (QStringList{"start open 1", "end open 1", "start release 1", "end release 1",
                                "start open 2", "end open 2"}));

    // The queue keeps going after it ran dry.
    service.runSerial(step(log, "open 3", 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.size() == 8; }, 5000));
    EXPECT_EQ(log.last(), "end open 3");
}

TEST(CameraService, AListThatFoundCamerasIsKeptAndAFailedOrEmptyOneIsAskedAgain) {
    auto rig = std::make_shared<FakeCameraRig>();
    const struct {
        const char* what;
        QList<CameraDescription> cameras;
        bool fails;
        int callsForTwoAsks;  // a prewarm and two asks; a dropped load is asked again at once
    } cases[] = {
        {"found", {{"back", "Back", true}}, false, 1},
        {"none", {}, false, 3},
        {"failed", {{"back", "Back", true}}, true, 3},
    };
    // Each case uses a new service over the same rig, with the call counter reset, so a list kept
    // by an earlier case cannot hide a load. Found: prewarm loads once and both asks reuse it, so
    // 1 call. Empty or failed: prewarm's result is dropped and each ask loads again, so 1 + 2 = 3
    // calls.
    for (const auto& c : cases) {
        FakeCameraService fresh(rig);
        rig->cameras = c.cameras;
        rig->listFails = c.fails;
        rig->listCalls = 0;
        fresh.prewarm();
        for (int ask = 0; ask < 2; ++ask) {
            try {
                EXPECT_EQ(awaitTask(fresh.cameras()).size(), c.cameras.size()) << c.what;
                EXPECT_FALSE(c.fails) << c.what;
            } catch (const StateError& error) {
                EXPECT_TRUE(c.fails) << c.what;
                EXPECT_EQ(error.message(), "Bad state: Camera list failed") << c.what;
            }
        }
        EXPECT_EQ(rig->listCalls, c.callsForTwoAsks) << c.what;
    }
}

}  // namespace
}  // namespace corvane
