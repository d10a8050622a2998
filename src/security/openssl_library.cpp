/*
 * Loads libcrypto 3 at run time under its platform file name and fills an OpenSslFunctions table
 * with one pointer per entry of CORVANE_OPENSSL_FUNCTIONS, each cast to the declared type of that
 * function. openssl() builds the table once in a function-local static and hands out a reference
 * to it. A missing library or symbol reaches the caller as StateError.
 */
#include "security/openssl_library.h"

#include <string>
#include <type_traits>

#include "core/error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace corvane {
namespace {

#ifdef _WIN32
using LibraryHandle = HMODULE;
// The file name follows the pointer width: with 8-byte pointers the x64 build is loaded, otherwise
// the 32-bit one.
LibraryHandle openLibrary() {
    return LoadLibraryW(sizeof(void*) == 8 ? L"libcrypto-3-x64.dll" : L"libcrypto-3.dll");
}
void* findFunction(LibraryHandle library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(library, name));
}
#else
using LibraryHandle = void*;
LibraryHandle openLibrary() {
#ifdef __APPLE__
    // RTLD_LAZY binds each function on its first call, and RTLD_LOCAL keeps the library's symbols
    // out of the global lookup.
    return dlopen("libcrypto.3.dylib", RTLD_LAZY | RTLD_LOCAL);
#else
    return dlopen("libcrypto.so.3", RTLD_LAZY | RTLD_LOCAL);
#endif
}
void* findFunction(LibraryHandle library, const char* name) {
    return dlsym(library, name);
}
#endif

// Loads the library (it stays loaded for the life of the process) and finds every function.
OpenSslFunctions load() {
    const LibraryHandle library = openLibrary();
    if (library == nullptr) {
        throw StateError("The OpenSSL library (libcrypto 3) could not be loaded");
    }
    OpenSslFunctions functions;
    // The target type comes from the field itself, so each pointer gets the exact signature from
    // OpenSSL's headers.
    auto find = [library](auto& pointer, const char* name) {
        pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(
            findFunction(library, name));
        if (pointer == nullptr) {
            throw StateError("The OpenSSL library lacks " + std::string(name));
        }
    };
// Each X(name) becomes find(functions.name, "name"), so adding a name to the list is enough.
#define CORVANE_OPENSSL_FIND(name) find(functions.name, #name);
    CORVANE_OPENSSL_FUNCTIONS(CORVANE_OPENSSL_FIND)
#undef CORVANE_OPENSSL_FIND
    return functions;
}

}  // namespace

const OpenSslFunctions& openssl() {
    // A load that throws is tried again by the next call.
    static const OpenSslFunctions functions = load();
    return functions;
}

}  // namespace corvane
