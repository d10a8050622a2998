#pragma once

#include <QByteArray>
#include <QResource>
#include <QString>

namespace norrin {

// The bytes of the Qt resource at `path` (empty when there is none). A resource stored
// uncompressed is read in place from the program's image, without a copy.
inline QByteArray resourceBytes(const QString& path) {
    const QResource resource(path);
    return resource.isValid() ? resource.uncompressedData() : QByteArray();
}

}  // namespace norrin
