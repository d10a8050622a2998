// The `corvane` program: loads the application library from the folder "data" beside this
// executable, hands it the command-line arguments after the program path as UTF-8, and runs it.
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <shellapi.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace {

using EntryPoint = int (*)(int, const char* const*);
constexpr const char* kEntryName = "corvane_app_main";

#ifdef _WIN32

constexpr const wchar_t* kLibraryName = L"data\\app.dll";

std::wstring executableFolder() {
    std::vector<wchar_t> buffer(32768);
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    std::wstring path(buffer.data(), length);
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::string toUtf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? static_cast<std::size_t>(size - 1) : 0, '\0');
    if (size > 1) {
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    }
    return out;
}

int runHost() {
    const std::wstring libraryPath = executableFolder() + kLibraryName;
    HMODULE library = LoadLibraryExW(libraryPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) {
        std::fprintf(stderr, "corvane: cannot load data\\app.dll\n");
        return 1;
    }
    auto entry = reinterpret_cast<EntryPoint>(GetProcAddress(library, kEntryName));
    if (entry == nullptr) {
        std::fprintf(stderr, "corvane: data\\app.dll has no entry point\n");
        return 1;
    }
    int argc = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(toUtf8(wide[i]));
    }
    LocalFree(wide);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    pointers.push_back(nullptr);
    return entry(static_cast<int>(arguments.size()), pointers.data());
}

#else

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

int runHost(int argc, char** argv) {
#if !defined(__SANITIZE_ADDRESS__)
    // Keep vault secrets out of core dumps and away from other processes of the same user.
    // (Skipped under AddressSanitizer, whose leak checker needs to trace the process.)
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
    const std::string libraryPath = executableFolder() + "data/app.so";
    // Functions are bound on their first call (as Qt loads its plugins): binding all of them up
    // front would cost the start-up some milliseconds for calls most runs never make.
    void* library = dlopen(libraryPath.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "corvane: cannot load %s: %s\n", libraryPath.c_str(), dlerror());
        return 1;
    }
    auto entry = reinterpret_cast<EntryPoint>(dlsym(library, kEntryName));
    if (entry == nullptr) {
        std::fprintf(stderr, "corvane: %s has no entry point\n", libraryPath.c_str());
        return 1;
    }
    // Linux hands arguments over as bytes in the user's (UTF-8) locale already. The library stays
    // loaded: Qt's static destructors may still run at exit.
    return entry(argc - 1, argv + 1);
}

#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    return runHost();
#else
    return runHost(argc, argv);
#endif
}
