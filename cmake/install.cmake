# Installing the program: `cmake --install` puts the executable, its desktop entry, icons
# and AppStream metainfo under the prefix. The default prefix, ~/.local, is the current
# user's own, so installing needs no administrator rights (scripts/install.sh). CPack
# makes a Debian package of the same files under /usr (`cpack -G DEB`).
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Install prefix" FORCE)
endif()
include(GNUInstallDirs)

set(TOVARELLE_APP_ID com.tovarelle.desktop)
set(PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS tovarelle RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tovarelle_web_extension LIBRARY DESTINATION ${TOVARELLE_WEB_EXTENSION_INSTALL_DIR})

# The desktop entry names the executable by its full path, which is known only at install
# time (`cmake --install --prefix`, CPack's /usr): a launcher that relied on PATH would
# fail until the next login whenever ~/.local/bin was not there at the last one.
configure_file(${PROJECT_SOURCE_DIR}/cmake/install_desktop_entry.cmake.in
               ${CMAKE_CURRENT_BINARY_DIR}/install_desktop_entry.cmake @ONLY)
install(SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/install_desktop_entry.cmake)

set(ICON_DIR ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
foreach(icon "32x32.png:32x32" "128x128.png:128x128" "128x128@2x.png:256x256")
  string(REPLACE ":" ";" icon "${icon}")
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${file} DESTINATION ${ICON_DIR}/${size}/apps
          RENAME ${TOVARELLE_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/icons/icon.svg DESTINATION ${ICON_DIR}/scalable/apps
        RENAME ${TOVARELLE_APP_ID}.svg)
install(FILES ${PACKAGING_DIR}/${TOVARELLE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovarelle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A local, encrypted client manager for small businesses")
set(CPACK_PACKAGE_CONTACT "Tovarelle <tovarelle@localhost>")
# The package's install step runs with its own prefix (not the build's ~/.local), into a
# staging DESTDIR, so that the desktop entry names /usr/bin/tovarelle.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The runtime packages, found from the libraries the executable links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
