# Writes OUTPUT, a C++ file holding every file of WEB_DIR as a raw string literal, with its path
# and content type, for findWebFile (demo_web_files.h).
file(GLOB web_files RELATIVE "${WEB_DIR}" "${WEB_DIR}/*")
list(SORT web_files)
set(entries "")
foreach(name ${web_files})
  file(READ "${WEB_DIR}/${name}" content)
  if(name MATCHES "\\.html$")
    set(type "text/html; charset=utf-8")
  elseif(name MATCHES "\\.css$")
    set(type "text/css; charset=utf-8")
  elseif(name MATCHES "\\.js$")
    set(type "text/javascript; charset=utf-8")
  elseif(name MATCHES "\\.svg$")
    set(type "image/svg+xml")
  else()
    set(type "text/plain; charset=utf-8")
  endif()
  string(APPEND entries "    {\"/${name}\", \"${type}\", R\"CRVNWEB(${content})CRVNWEB\"},\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from server/demo_rp/web by embed_web_files.cmake.
#include \"demo_web_files.h\"

#include <array>

namespace corvane::demo {
namespace {
const WebFile kFiles[] = {
${entries}};
}  // namespace

const WebFile* findWebFile(std::string_view path) {
    for (const WebFile& file : kFiles) {
        if (file.path == path) {
            return &file;
        }
    }
    return nullptr;
}

}  // namespace corvane::demo
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
