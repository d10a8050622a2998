# Helpers shared by every CMakeLists.txt of the project.

# Warnings every target of ours builds with; third-party headers come in as system includes.
function(corvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt.
function(corvane_add_subfolders)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT entries)
  foreach(entry ${entries})
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${entry}/CMakeLists.txt")
      add_subdirectory(${entry})
    endif()
  endforeach()
endfunction()
