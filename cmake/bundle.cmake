# How Tolvy installs on a Linux desktop and how its Debian package is made.
# `cmake --install build --prefix P` lays out
#   P/bin/tolvy                                   the program (the page is inside it)
#   P/share/applications/<id>.desktop             the menu entry
#   P/share/icons/hicolor/NxN/apps/<id>.png       the icon at 32, 128 and 256 pixels
#   P/share/metainfo/<id>.metainfo.xml            what software centres show
#   P/share/tolvy/icons/32x32.png                 the drag image the page resolves
# and `cpack -G DEB` in the build folder packs the same tree below /usr.
# Tests, benchmarks and build tools are never installed.
include(GNUInstallDirs)

# The day the version in config/tolvy.conf.json was released; change both together.
set(TOLVY_RELEASE_DATE "2026-10-03")

set(TOLVY_BUNDLE_DIR ${CMAKE_BINARY_DIR}/bundle)
configure_file(${CMAKE_SOURCE_DIR}/config/linux/com.quenvar.tolvy.desktop.in
               ${TOLVY_BUNDLE_DIR}/${TOLVY_APP_ID}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/config/linux/com.quenvar.tolvy.metainfo.xml.in
               ${TOLVY_BUNDLE_DIR}/${TOLVY_APP_ID}.metainfo.xml @ONLY)

install(TARGETS tolvy RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TOLVY_BUNDLE_DIR}/${TOLVY_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TOLVY_BUNDLE_DIR}/${TOLVY_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The bundle set's files by their real pixel size (128x128@2x.png is 256 x 256).
foreach(pair "32x32.png=32x32" "128x128.png=128x128" "128x128@2x.png=256x256")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 size)
  install(FILES ${CMAKE_SOURCE_DIR}/config/icons/${file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps RENAME ${TOLVY_APP_ID}.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/config/icons/32x32.png DESTINATION ${CMAKE_INSTALL_DATADIR}/${TOLVY_EXECUTABLE}/icons)

# The Debian package: tolvy_<version>_<arch>.deb. The libraries it needs come
# from dpkg-shlibdeps; GStreamer's plug-ins are loaded at run time, so the
# ones that read and play WAV files are named here.
set(TOLVY_PACKAGE_MAINTAINER "${TOLVY_AUTHOR}" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TOLVY_EXECUTABLE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${TOLVY_AUTHOR})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "library manager for local WAV samples")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOLVY_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Continuation lines of the long description start with a space.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}
 ${TOLVY_PRODUCT_NAME} scans your sample folders into a local SQLite library, analyses
 every WAV file (levels, mini waveform, tempo, drum category) and gives a fast
 window to browse, search, filter, tag, preview and de-duplicate samples and to
 drag them into other audio software.")
include(CPack)
