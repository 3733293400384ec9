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

# The copyright file: the program's licence and every bundled component's notice and
# licence, written at each build from what the build compiled in and bundled
# (packaging/copyright.mjs), after the page it reads the list of bundled packages from.
find_program(NODE_EXECUTABLE node REQUIRED)
set(TOVARELLE_COPYRIGHT ${CMAKE_CURRENT_BINARY_DIR}/copyright)
add_custom_target(tovarelle_copyright ALL
  COMMAND ${NODE_EXECUTABLE} ${PACKAGING_DIR}/copyright.mjs ${PROJECT_SOURCE_DIR}
          ${PROJECT_SOURCE_DIR}/web/dist-packages.json ${TOVARELLE_COPYRIGHT}
  BYPRODUCTS ${TOVARELLE_COPYRIGHT}
  COMMENT "Writing the copyright file"
  VERBATIM)
add_dependencies(tovarelle_copyright tovarelle)
set(TOVARELLE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tovarelle)
install(FILES ${TOVARELLE_COPYRIGHT} DESTINATION ${TOVARELLE_DOC_DIR})

# The manual page, compressed as the distribution's tools expect (-n: no name or time
# stamp, so the same page makes the same file).
find_program(GZIP_EXECUTABLE gzip REQUIRED)
configure_file(${PACKAGING_DIR}/tovarelle.1 ${CMAKE_CURRENT_BINARY_DIR}/tovarelle.1 @ONLY)
set(TOVARELLE_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/tovarelle.1.gz)
add_custom_command(OUTPUT ${TOVARELLE_MAN_PAGE}
  COMMAND ${GZIP_EXECUTABLE} -9n -c ${CMAKE_CURRENT_BINARY_DIR}/tovarelle.1 > ${TOVARELLE_MAN_PAGE}
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/tovarelle.1)
add_custom_target(tovarelle_man_page ALL DEPENDS ${TOVARELLE_MAN_PAGE})
install(FILES ${TOVARELLE_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's maintainer, here only (the changelog's entries name it too). The project has
# no public address yet, so Debian's lintian calls this one bogus.
set(TOVARELLE_MAINTAINER "Tovarelle <tovarelle@localhost>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovarelle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The first package of each release: a Debian revision, so the package's changelog is
# changelog.Debian.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "local, encrypted client manager for small businesses")
set(CPACK_PACKAGE_DESCRIPTION [=[Tovarelle keeps a small business's client records on this computer, encrypted
with the password of a workspace: the fields chosen for a client, the clients,
their past visits with notes and the next planned one, a dashboard of what is
due, a client list and a calendar. Each workspace is an organisation with its
own sign-in, kept in an encrypted SQLite database (SQLCipher); backups are
encrypted files. One window, no account, no network service.]=])
set(CPACK_PACKAGE_CONTACT "${TOVARELLE_MAINTAINER}")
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
# Only the package has a Debian changelog: it is added to the staged files, made from the
# metainfo's releases (cmake/changelog.cmake.in).
set(TOVARELLE_CHANGELOG_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/changelog.cmake)
configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.cmake.in ${TOVARELLE_CHANGELOG_SCRIPT} @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${TOVARELLE_CHANGELOG_SCRIPT})
include(CPack)
