# The installed layout. The programs link every library of ours statically and load nothing of
# ours at run time, so the two executables are all that /usr/bin needs; the Qt and GStreamer
# plugins they load come from the system's packages. `cmake --install` and the package share
# these rules; nothing here builds the programs, so build them first (./scripts/package does).
include(GNUInstallDirs)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(LATTISCOPE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/lattiscope)
set(LATTISCOPE_ICON_SIZES 16 24 32 48 64 128 256 512)
set(data ${PROJECT_SOURCE_DIR}/data)

install(TARGETS lattiscope lattiscope-run RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${data}/${LATTISCOPE_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${data}/${LATTISCOPE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${data}/icons/${LATTISCOPE_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${data}/lattiscope-run@.service DESTINATION lib/systemd/user)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${LATTISCOPE_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/hello.json DESTINATION ${LATTISCOPE_DOCDIR}/examples)
# The examples the window offers ("Examples" and the first start's welcome), with their
# scenarios and expected actions.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/lattiscope/examples
        FILES_MATCHING PATTERN "project.json" PATTERN "scenario.jsonl" PATTERN "expected.jsonl"
        PATTERN "rehearsal" EXCLUDE)

# The changelog names this version and the maintainer; its date is the configure time, or
# SOURCE_DATE_EPOCH for a reproducible package.
set(LATTISCOPE_PACKAGE_MAINTAINER "Lattiscope developers <maintainers@lattiscope.invalid>"
    CACHE STRING "The package's maintainer, \"Name <address>\"")
string(TIMESTAMP LATTISCOPE_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog
               @ONLY)

# The PNG icons, the manual pages and the compressed changelog are made while installing, from
# the drawing and from the installed programs' own --help and --version.
install(CODE "
  set(LATTISCOPE_APP_ID ${LATTISCOPE_APP_ID})
  set(LATTISCOPE_ICON_SVG \"${data}/icons/${LATTISCOPE_APP_ID}.svg\")
  set(LATTISCOPE_ICON_SIZES ${LATTISCOPE_ICON_SIZES})
  set(LATTISCOPE_CHANGELOG \"${PROJECT_BINARY_DIR}/packaging/changelog\")
  set(LATTISCOPE_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(LATTISCOPE_DATADIR ${CMAKE_INSTALL_DATADIR})
  set(LATTISCOPE_MANDIR ${CMAKE_INSTALL_MANDIR})
  set(LATTISCOPE_DOCDIR ${LATTISCOPE_DOCDIR})")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallGenerated.cmake)
