// The camera service over the separately loaded camera module: the module loads from the build
// and refuses a camera when there is none; listing cameras with a lister leaves the module
// unloaded; the kernel's list skips what is no capture device; the controller turns the
// module's callbacks into awaited results and errors.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "await_task.h"
#include "core/error.h"
#include "platform/linux/video_capture_devices.h"
#include "platform/qt/qt_camera_service.h"

namespace corvane {
namespace {

using test::awaitTask;

// A session whose answers are set by the test and come from the event loop, as the module's do.
class ScriptedSession final : public CameraBackendSession {
  public:
    // When startable is false, start refuses at once; startsRunning is the value the deferred
    // callback reports.
    bool startable = true;
    bool startsRunning = true;
    // When ready is false, capture refuses at once; captureSucceeds chooses between writing the
    // file and reporting an empty path.
    bool ready = true;
    bool captureSucceeds = true;
    // Records the calls in order so the controller test can check that release ends with stop.
    QStringList calls;

    bool start(std::function<void(bool)> done) override {
        calls << "start";
        if (!startable) {
            return false;
        }
        // The answer is posted with a zero-delay timer, so it arrives from the event loop after
        // start has returned true; the lambda keeps the flag's value from the time of the call.
        QTimer::singleShot(0, [done, running = startsRunning] { done(running); });
        return true;
    }
    void setFlashOff() override { calls << "flash off"; }
    // Returning false here is what the controller reports as auto focus not being supported, while
    // auto exposure below succeeds.
    bool setAutoFocus() override { return false; }
    bool setAutoExposure() override { return true; }
    bool setFocusPoint(QPointF) override { return false; }
    bool capture(const QString& path, std::function<void(QString)> done) override {
        calls << "capture";
        if (!ready) {
            return false;
        }
        const bool succeeds = captureSucceeds;
        // On success the file at `path` is written before the callback runs, so the test can check
        // that it exists. On failure the callback gets an empty QString, which the controller
        // reports as a failed capture.
        QTimer::singleShot(0, [done, path, succeeds] {
            if (succeeds) {
                QFile file(path);
                file.open(QIODevice::WriteOnly);
                file.write("jpeg");
            }
            done(succeeds ? path : QString());
        });
        return true;
    }
    QWidget* createPreview(QWidget*) override { return nullptr; }
    void stop() override { calls << "stop"; }
};

// The text of the StateError `task` ends with, or "(none)".
template <typename T>
std::string failureOf(QCoro::Task<T> task) {
    // Only StateError is caught, so any other exception escapes and fails the test; what() carries
    // the "Bad state: " prefix the tables expect.
    try {
        awaitTask(std::move(task));
    } catch (const StateError& error) {
        return error.what();
    }
    return "(none)";
}

TEST(CameraModule, LoadsFromTheBuildAndStartsNothingWithoutACamera) {
    CameraBackend* backend = QtCameraService::loadModule();
    // loadModule gives nullptr when the camera module is not found, so this assertion fails before
    // anything else runs.
    ASSERT_NE(backend, nullptr) << "data/camera was not found beside the test program";
    if (!listVideoCaptureDevices().isEmpty()) {
        GTEST_SKIP() << "this machine has a camera, which an unknown identifier falls back to";
    }
    std::unique_ptr<CameraBackendSession> session = backend->open("no-such-camera");
    // With no camera, open still returns a session, and it is start that refuses by returning
    // false.
    ASSERT_NE(session, nullptr);
    EXPECT_FALSE(session->start([](bool) {}));
}

TEST(CameraModule, WithoutTheModuleThereIsNoCameraAndNothingStarts) {
    // A loader that yields no backend stands for a missing module: no cameras are listed, and
    // initialize fails with the start error.
    QtCameraService service([]() -> CameraBackend* { return nullptr; });
    EXPECT_TRUE(awaitTask(service.availableCameras()).isEmpty());
    std::shared_ptr<CameraController> controller = service.createController({"x", "X", true});
    EXPECT_NE(failureOf(controller->initialize()).find("Camera failed to start"),
              std::string::npos);
    EXPECT_FALSE(controller->isInitialized());
}

TEST(CameraModule, ListingWithAListerLeavesTheModuleUnloadedUntilACameraOpens) {
    // Counts loader calls. The lister passed as the second argument supplies the devices, so
    // listing must not touch the loader.
    int loads = 0;
    QtCameraService service(
        [&]() -> CameraBackend* {
            ++loads;
            return nullptr;
        },
        [] {
            return QList<CameraBackendDevice>{{"/dev/video2", "Desk camera", false}};
        });
    const QList<CameraDescription> cameras = awaitTask(service.availableCameras());
    ASSERT_EQ(cameras.size(), 1);
    EXPECT_EQ(cameras[0].id, "/dev/video2");
    EXPECT_EQ(cameras[0].name, "Desk camera");
    EXPECT_EQ(loads, 0);
    service.createController(cameras[0]);
    // Creating a controller for the listed camera is what triggers the single load.
    EXPECT_EQ(loads, 1);
}

TEST(CameraModule, TheKernelListSkipsNodesThatAreNoCaptureDevice) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Plain files and a directory carry video names, but none is a capture device, so the list is
    // empty. A folder that does not exist also gives an empty list rather than an error.
    for (const char* name : {"video0", "video10", "videoX"}) {
        QFile node(folder.filePath(name));
        ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(folder.path()).mkdir("video1"));
    EXPECT_TRUE(listVideoCaptureDevices(folder.path()).isEmpty());
    EXPECT_TRUE(listVideoCaptureDevices(folder.filePath("missing")).isEmpty());
}

TEST(CameraModule, TheControllerAwaitsTheModulesAnswers) {
    const struct {
        const char* name;
        bool startable, startsRunning, ready, captureSucceeds;
        const char* startFailure;
        const char* captureFailure;
    } cases[] = {
        {"works", true, true, true, true, "(none)", "(none)"},
        {"cannot start", false, true, true, true, "Bad state: Camera failed to start", nullptr},
        {"fails while starting", true, false, true, true, "Bad state: Camera failed to start",
         nullptr},
        {"not ready", true, true, false, true, "(none)", "Bad state: Camera is not ready"},
        {"capture fails", true, true, true, false, "(none)", "Bad state: Camera capture failed"},
    };
    for (const auto& c : cases) {
        // The raw pointer stays usable after ownership moves into the controller, which lives
        // until the end of this iteration, so the calls list can be read after release.
        auto owned = std::make_unique<ScriptedSession>();
        ScriptedSession* session = owned.get();
        session->startable = c.startable;
        session->startsRunning = c.startsRunning;
        session->ready = c.ready;
        session->captureSucceeds = c.captureSucceeds;
        QtCameraController controller(std::move(owned));
        EXPECT_EQ(failureOf(controller.initialize()), c.startFailure) << c.name;
        // A null captureFailure marks a case whose start fails; the focus, exposure and capture
        // steps are skipped for it.
        if (c.captureFailure == nullptr) {
            continue;
        }
        EXPECT_EQ(failureOf(controller.setAutoFocus()), "Bad state: Auto focus is not supported")
            << c.name;
        EXPECT_EQ(failureOf(controller.setAutoExposure()), "(none)") << c.name;
        if (std::string(c.captureFailure) == "(none)") {
            const QString path = awaitTask(controller.takePicture());
            // The first picture is named capture-1.jpg, and the scripted session has already
            // written it.
            EXPECT_TRUE(path.endsWith("capture-1.jpg")) << c.name;
            EXPECT_TRUE(QFile::exists(path)) << c.name;
        } else {
            EXPECT_EQ(failureOf(controller.takePicture()), c.captureFailure) << c.name;
        }
        // Whatever happened before, release must end with the session's stop call.
        awaitTask(controller.release());
        EXPECT_EQ(session->calls.last(), "stop") << c.name;
    }
}

}  // namespace
}  // namespace corvane
