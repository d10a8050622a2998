#pragma once

#include <QList>
#include <QString>

#include "platform/qt/camera_backend.h"

namespace corvane {

// The cameras the Linux kernel offers: every "videoN" node in `deviceFolder` whose driver says
// it captures video (Video4Linux), named by the driver's card name and identified by its path,
// as the camera module identifies them. Asking the kernel directly costs a few system calls,
// where QtMultimedia would first load its whole audio and video stack. Nodes that cannot be
// opened or that only carry metadata are left out; the list is in node order.
QList<CameraBackendDevice> listVideoCaptureDevices(
    const QString& deviceFolder = QStringLiteral("/dev"));

}  // namespace corvane
