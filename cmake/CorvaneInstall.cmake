# What `cmake --install` puts under the prefix on Linux:
#   lib/corvane/corvane, lib/corvane/data/{app,camera,network}.so  the program beside what it loads
#   lib/corvane/corvane-cli{,-text,-image}                the command line beside its helpers
#   bin/corvane -> ../lib/corvane/corvane, bin/corvane-cli -> ../lib/corvane/corvane-cli
#   share/applications/example.norrin.corvane.desktop    registers the corvane: scheme
#   share/metainfo/example.norrin.corvane.metainfo.xml  the AppStream description
#   share/icons/hicolor/{128x128,256x256,512x512}/apps/corvane.png
#   share/polkit-1/actions/norrin.corvane.unlock.policy        (src/platform)
if(WIN32)
  return()
endif()
include(GNUInstallDirs)
set(_corvane_home "${CMAKE_INSTALL_LIBDIR}/corvane")
install(TARGETS corvane RUNTIME DESTINATION "${_corvane_home}")
install(TARGETS app corvane_camera_module corvane_network_module
        LIBRARY DESTINATION "${_corvane_home}/data")
# The program finds data/ beside its resolved path, and the command line its helpers, so a link
# in bin/ is enough for each.
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"../${_corvane_home}/corvane\"
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/corvane\" SYMBOLIC)")
if(TARGET corvane-cli)
  install(TARGETS corvane-cli corvane-cli-text corvane-cli-image
          RUNTIME DESTINATION "${_corvane_home}")
  install(CODE "
    file(CREATE_LINK \"../${_corvane_home}/corvane-cli\"
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/corvane-cli\" SYMBOLIC)")
endif()
install(FILES "${PROJECT_SOURCE_DIR}/packaging/linux/example.norrin.corvane.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
# The AppStream description names this build's version and the day it was configured (or the
# day SOURCE_DATE_EPOCH names, for a reproducible build).
string(TIMESTAMP CORVANE_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file("${PROJECT_SOURCE_DIR}/packaging/linux/example.norrin.corvane.metainfo.xml"
  "${CMAKE_BINARY_DIR}/packaging/example.norrin.corvane.metainfo.xml" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/packaging/example.norrin.corvane.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
set(_corvane_icons "${PROJECT_SOURCE_DIR}/libs/norrin_ui/assets/icons")
install(FILES "${_corvane_icons}/corvane-app-icon-128.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps" RENAME corvane.png)
install(FILES "${_corvane_icons}/corvane-app-icon-256.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps" RENAME corvane.png)
install(FILES "${_corvane_icons}/corvane-app-icon.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/512x512/apps" RENAME corvane.png)

# `cpack -G DEB` (or `make package`): the same files as a Debian package whose name follows the
# release manifest's rule, corvane-vVERSION-ARCH.deb.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "corvane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Norrin")
set(CPACK_PACKAGE_CONTACT "Corvane maintainers <corvane@norrin.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Two-factor codes and saved logins in an encrypted vault")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_RELEASE "${CORVANE_BUILD_NUMBER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# What the library scan cannot see, loaded at run time: Qt's platform plug-ins (xcb, wayland
# through qt6-wayland), the WebP and TIFF readers, the SVG icon engine, OpenSSL's libcrypto.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-image-formats-plugins, libqt6svg6, libssl3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "gnome-keyring | kwalletmanager, polkitd | policykit-1, qt6-wayland, xdg-utils | libglib2.0-bin")
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE _corvane_arch
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT _corvane_arch)
  set(_corvane_arch "amd64")
endif()
set(CPACK_DEBIAN_FILE_NAME "corvane-v${PROJECT_VERSION}-${_corvane_arch}.deb")
include(CPack)
