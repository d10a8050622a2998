# What `cmake --install` puts under the prefix on Linux:
#   lib/corvane/corvane, lib/corvane/data/{app.so,camera.so}  the program beside what it loads
#   bin/corvane -> ../lib/corvane/corvane, bin/corvane-cli
#   share/applications/norrin.corvane.desktop                  registers the corvane: scheme
#   share/icons/hicolor/{128x128,256x256,512x512}/apps/corvane.png
#   share/polkit-1/actions/norrin.corvane.unlock.policy        (src/platform)
if(WIN32)
  return()
endif()
include(GNUInstallDirs)
set(_corvane_home "${CMAKE_INSTALL_LIBDIR}/corvane")
install(TARGETS corvane RUNTIME DESTINATION "${_corvane_home}")
install(TARGETS app corvane_camera_module LIBRARY DESTINATION "${_corvane_home}/data")
if(TARGET corvane-cli)
  install(TARGETS corvane-cli RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()
# The program finds data/ beside its resolved path, so a link in bin/ is enough.
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"../${_corvane_home}/corvane\"
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/corvane\" SYMBOLIC)")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/linux/norrin.corvane.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
set(_corvane_icons "${PROJECT_SOURCE_DIR}/libs/norrin_ui/assets/icons")
install(FILES "${_corvane_icons}/corvane-app-icon-128.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps" RENAME corvane.png)
install(FILES "${_corvane_icons}/corvane-app-icon-256.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps" RENAME corvane.png)
install(FILES "${_corvane_icons}/corvane-app-icon.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/512x512/apps" RENAME corvane.png)
