#pragma once

#include <QString>
#include <QtGlobal>

namespace corvane {

// Parts of the program that pull in a large library of their own (the camera's multimedia stack,
// Qt's network library) are built as modules, loaded on their first use instead of with the
// program. A module `name` is the file name.so (name.dll on Windows) in the folder of the binary
// holding this code, or in that folder's "data" folder: beside the application library in the
// program, in the build's "data" folder for a test program.

// The function `entry` of module `name`, which stays loaded for the rest of the program; null
// when the module or its entry is missing. Safe from any thread.
QFunctionPointer loadModuleEntry(const QString& name, const char* entry);

}  // namespace corvane
