#pragma once

#include <string_view>

namespace corvane::demo {

// One file of the demo's web page, compiled into the program from server/demo_rp/web.
struct WebFile {
    std::string_view path;         // "/index.html"
    std::string_view contentType;  // "text/html; charset=utf-8"
    std::string_view text;         // the file's bytes
};

// The file served at `path`, or nullptr.
const WebFile* findWebFile(std::string_view path);

}  // namespace corvane::demo
