#include "platform/linux/video_capture_devices.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstring>

#ifdef __linux__
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace corvane {
namespace {

#ifdef __linux__
// The capabilities of the node at `path`; false when it is no Video4Linux device.
bool queryCapabilities(const QString& path, v4l2_capability& capability) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int result = 0;
    do {
        result = ::ioctl(fd, VIDIOC_QUERYCAP, &capability);
    } while (result < 0 && errno == EINTR);
    ::close(fd);
    return result == 0;
}

// True when the node captures pictures; a driver with several nodes reports per node.
bool capturesVideo(const v4l2_capability& capability) {
    const __u32 caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0
                           ? capability.device_caps
                           : capability.capabilities;
    return (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
}
#endif

}  // namespace

QList<CameraBackendDevice> listVideoCaptureDevices(const QString& deviceFolder) {
    QList<CameraBackendDevice> cameras;
#ifdef __linux__
    // "video" and a number; matched by hand, as a name filter would compile a pattern.
    const auto number = [](const QString& node) {
        bool isNumber = false;
        const int value =
            node.startsWith(QLatin1String("video")) ? node.mid(5).toInt(&isNumber) : -1;
        return isNumber && value >= 0 ? value : -1;
    };
    QStringList nodes;
    for (const QString& node :
         QDir(deviceFolder)
             .entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (number(node) >= 0) {
            nodes.append(node);
        }
    }
    // video2 before video10.
    std::sort(nodes.begin(), nodes.end(),
              [&](const QString& a, const QString& b) { return number(a) < number(b); });
    for (const QString& node : nodes) {
        const QString path = deviceFolder + QLatin1Char('/') + node;
        v4l2_capability capability{};
        if (!queryCapabilities(path, capability) || !capturesVideo(capability)) {
            continue;
        }
        const auto* card = reinterpret_cast<const char*>(capability.card);
        const QString name =
            QString::fromUtf8(card, static_cast<qsizetype>(strnlen(card, sizeof capability.card)))
                .trimmed();
        cameras.append({path, name.isEmpty() ? node : name, false});
    }
#else
    Q_UNUSED(deviceFolder)
#endif
    return cameras;
}

}  // namespace corvane
