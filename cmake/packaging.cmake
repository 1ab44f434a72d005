# Installs the program as a desktop one (binary, menu entry, icon, the
# software centre's description) and packs that into a .deb:
#   cmake --build build && (cd build && cpack -G DEB)
include(GNUInstallDirs)
install(TARGETS lumiro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/lumiro.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/lumiro.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES data/org.kestrova.lumiro.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_PACKAGE_NAME lumiro)
set(CPACK_PACKAGE_VENDOR "The Kestrova developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Planner for recurring business and household obligations")
set(CPACK_PACKAGE_INSTALL_DIRECTORY lumiro)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Kestrova developers <maintainers@users.noreply.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/kestrova/lumiro)
# The linked libraries come from dpkg-shlibdeps (dpkg-dev); QtKeychain opens
# libsecret only at run time, so no library names it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsecret-1-0")
# Colour pictograms, Chinese letters and Qt's own texts in the other languages.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji, fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_GENERATOR DEB)
include(CPack)
