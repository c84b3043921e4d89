# How Tolvy installs on a Linux desktop and how its Debian package is made.
# `cmake --install build --prefix P` lays out
#   P/bin/tolvy                                   the program (the page is inside it)
#   P/share/applications/<id>.desktop             the menu entry
#   P/share/icons/hicolor/NxN/apps/<id>.png       the icon at 32, 128 and 256 pixels
#   P/share/metainfo/<id>.metainfo.xml            what software centres show
#   P/share/tolvy/icons/32x32.png                 the drag image the page resolves
#   P/share/man/man1/tolvy.1.gz                   the manual page
#   P/share/doc/tolvy/copyright                   who holds the rights to what, the
#                                                 page's libraries and font included
#   P/share/doc/tolvy/changelog.gz                the releases
# and `cpack -G DEB` in the build folder packs the same tree below /usr.
# Their sources are in config/linux/. Tests, benchmarks and build tools are
# never installed.
include(GNUInstallDirs)

set(TOLVY_LINUX_DIR ${CMAKE_SOURCE_DIR}/config/linux)
set(TOLVY_BUNDLE_DIR ${CMAKE_BINARY_DIR}/bundle)
set(TOLVY_CHANGELOG ${TOLVY_LINUX_DIR}/changelog)
set(TOLVY_DEBIAN_SETTINGS ${TOLVY_LINUX_DIR}/debian.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TOLVY_CHANGELOG} ${TOLVY_DEBIAN_SETTINGS})

# The release history is the Debian changelog. Its newest entry must be the
# version of config/tolvy.conf.json, and its date is the release date that
# the AppStream data and the manual page carry.
file(STRINGS ${TOLVY_CHANGELOG} changelog_lines)
list(GET changelog_lines 0 line)
if(NOT line MATCHES "^${TOLVY_EXECUTABLE} \\(([^)]+)\\) ")
  message(FATAL_ERROR "${TOLVY_CHANGELOG} does not start with an entry of ${TOLVY_EXECUTABLE}: ${line}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "the newest entry of ${TOLVY_CHANGELOG} is ${CMAKE_MATCH_1}, not the version ${PROJECT_VERSION}")
endif()
set(TOLVY_RELEASE_DATE "")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
foreach(line IN LISTS changelog_lines)
  # The entry's trailer: " -- NAME <ADDRESS>  Sat, 03 Oct 2026 12:00:00 +0000".
  if(line MATCHES "^ -- .+  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    set(day ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_3})
    list(FIND months ${CMAKE_MATCH_2} month)
    if(month LESS 0)
      message(FATAL_ERROR "${TOLVY_CHANGELOG}: no month ${CMAKE_MATCH_2} in the date of its newest entry")
    endif()
    math(EXPR month "${month} + 1")
    # Two digits each, as ISO 8601 writes them.
    string(PREPEND month "0")
    string(PREPEND day "0")
    string(REGEX MATCH "..$" month "${month}")
    string(REGEX MATCH "..$" day "${day}")
    set(TOLVY_RELEASE_DATE "${year}-${month}-${day}")
    break()
  endif()
endforeach()
if(NOT TOLVY_RELEASE_DATE)
  message(FATAL_ERROR "the newest entry of ${TOLVY_CHANGELOG} has no trailer line with its date")
endif()

configure_file(${TOLVY_LINUX_DIR}/com.quenvar.tolvy.desktop.in
               ${TOLVY_BUNDLE_DIR}/${TOLVY_APP_ID}.desktop @ONLY)
configure_file(${TOLVY_LINUX_DIR}/com.quenvar.tolvy.metainfo.xml.in
               ${TOLVY_BUNDLE_DIR}/${TOLVY_APP_ID}.metainfo.xml @ONLY)
configure_file(${TOLVY_LINUX_DIR}/tolvy.1.in ${TOLVY_BUNDLE_DIR}/${TOLVY_EXECUTABLE}.1 @ONLY)

# Debian wants the manual page and the changelog compressed at gzip's best,
# without a name or time stamp in the header, so that every build gives the
# same bytes.
find_program(TOLVY_GZIP gzip REQUIRED)
set(TOLVY_GZIPPED)
foreach(pair "${TOLVY_BUNDLE_DIR}/${TOLVY_EXECUTABLE}.1=${TOLVY_EXECUTABLE}.1.gz"
             "${TOLVY_CHANGELOG}=changelog.gz")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 gzipped)
  add_custom_command(OUTPUT ${TOLVY_BUNDLE_DIR}/${gzipped}
                     COMMAND ${TOLVY_GZIP} -9nc ${source} > ${TOLVY_BUNDLE_DIR}/${gzipped}
                     DEPENDS ${source}
                     COMMENT "Compressing ${gzipped}")
  list(APPEND TOLVY_GZIPPED ${TOLVY_BUNDLE_DIR}/${gzipped})
endforeach()
add_custom_target(tolvy_bundle_docs ALL DEPENDS ${TOLVY_GZIPPED})
# Whatever builds the program makes the installed tree whole.
add_dependencies(tolvy tolvy_bundle_docs)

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
install(FILES ${TOLVY_BUNDLE_DIR}/${TOLVY_EXECUTABLE}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TOLVY_LINUX_DIR}/copyright ${TOLVY_BUNDLE_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TOLVY_EXECUTABLE})

# The Debian package: tolvy_<version>_<arch>.deb, a native package (the
# version has no Debian revision). The libraries it needs come from
# dpkg-shlibdeps; GStreamer's plug-ins are loaded at run time, so the ones
# that read and play WAV files are named here.
file(READ ${TOLVY_DEBIAN_SETTINGS} debian_settings)
string(JSON TOLVY_PACKAGE_MAINTAINER GET "${debian_settings}" maintainer)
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
# The long description below the summary, which CPack puts first: plain
# lines, which CPack indents by one space; an empty line parts paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${TOLVY_PRODUCT_NAME} keeps a library of a musician's local WAV samples. It scans sample
folders into a local SQLite library and analyses every file: levels, mini
waveform, tempo and drum category.

Its window browses, searches, filters, tags and previews the samples, finds
duplicates and files gone from disk, and drags samples into other audio
software. The command ${TOLVY_EXECUTABLE} --serve serves the same page to a web browser
on loopback.")
include(CPack)
