// The `corvane` program: loads the application library from the folder "data" beside this
// executable, hands it the command-line arguments after the program path as UTF-8, and runs it.
#include <dlfcn.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using EntryPoint = int (*)(int, const char* const*);

// The folder holding this executable, with a trailing slash.
std::string executableFolder() {
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) {
        return "./";
    }
    std::string path(buffer.data(), static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

int main(int argc, char** argv) {
#if !defined(__SANITIZE_ADDRESS__)
    // Keep vault secrets out of core dumps and away from other processes of the same user.
    // (Skipped under AddressSanitizer, whose leak checker needs to trace the process.)
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif

    const std::string libraryPath = executableFolder() + "data/app.so";
    void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "corvane: cannot load %s: %s\n", libraryPath.c_str(), dlerror());
        return 1;
    }
    auto entry = reinterpret_cast<EntryPoint>(dlsym(library, "corvane_app_main"));
    if (entry == nullptr) {
        std::fprintf(stderr, "corvane: %s has no entry point\n", libraryPath.c_str());
        return 1;
    }
    // Linux hands arguments over as bytes in the user's (UTF-8) locale already.
    const int result = entry(argc - 1, argv + 1);
    // The library is left loaded: Qt's static destructors may still run at exit.
    return result;
}
