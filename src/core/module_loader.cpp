/*
 * Loads a named module from beside the binary that holds this code, or from that folder's data
 * folder, and returns one of its exported functions; ownFolder finds the folder.
 */
#include "core/module_loader.h"

#include <QFileInfo>
#include <QLibrary>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace corvane {
namespace {

// The folder of the library or program holding this code.
QString ownFolder() {
#ifdef _WIN32
    HMODULE module = nullptr;
    // Looks up the module containing ownFolder's own address; an unchanged reference count leaves
    // no handle to release.
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ownFolder), &module);
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return QFileInfo(QString::fromWCharArray(path, static_cast<int>(length))).absolutePath();
#else
    Dl_info info{};
    // dladdr reports the file of the shared object whose address range holds this function.
    if (dladdr(reinterpret_cast<void*>(&ownFolder), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
#endif
}

}  // namespace

QFunctionPointer loadModuleEntry(const QString& name, const char* entry) {
    const QString folder = ownFolder();
    if (folder.isEmpty()) {
        return nullptr;
    }
    for (const QString& candidate :
         {folder + u'/' + name, folder + QStringLiteral("/data/") + name}) {
        QLibrary module(candidate);
        if (!module.load()) {
            continue;
        }
        // Kept loaded for the rest of the program (QLibrary leaves it loaded).
        if (const QFunctionPointer function = module.resolve(entry)) {
            return function;
        }
        // A module that loads but lacks the entry is unloaded before the data folder is tried.
        module.unload();
    }
    return nullptr;
}

}  // namespace corvane
