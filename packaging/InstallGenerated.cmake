# Runs while installing, after the programs are in place (stripped, when the package asks):
# renders the icon at each size, writes the manual pages from the installed programs' --help
# and --version, and compresses the changelog. Compression leaves out names and times (gzip -n)
# so the same build gives the same package.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

function(run what)
  message(STATUS "Generating: ${what}")
  execute_process(${ARGN} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

foreach(size IN LISTS LATTISCOPE_ICON_SIZES)
  set(dir "${root}/${LATTISCOPE_DATADIR}/icons/hicolor/${size}x${size}/apps")
  file(MAKE_DIRECTORY "${dir}")
  run("${dir}/${LATTISCOPE_APP_ID}.png"
      COMMAND rsvg-convert --width ${size} --height ${size} --output
              "${dir}/${LATTISCOPE_APP_ID}.png" "${LATTISCOPE_ICON_SVG}")
endforeach()

set(man1 "${root}/${LATTISCOPE_MANDIR}/man1")
file(MAKE_DIRECTORY "${man1}")
set(summary_lattiscope "draw graphs of nodes that run your live stream")
set(summary_lattiscope-run "run a Lattiscope project's automations without a desktop session")
foreach(program lattiscope lattiscope-run)
  # The desktop program needs a display even for --help; the offscreen one serves.
  run("${man1}/${program}.1.gz"
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
              help2man --no-info --section 1 --name "${summary_${program}}"
              "${root}/${LATTISCOPE_BINDIR}/${program}"
      COMMAND gzip -9n OUTPUT_FILE "${man1}/${program}.1.gz")
endforeach()

set(doc "${root}/${LATTISCOPE_DOCDIR}")
file(MAKE_DIRECTORY "${doc}")
run("${doc}/changelog.gz"
    COMMAND gzip -9nc "${LATTISCOPE_CHANGELOG}" OUTPUT_FILE "${doc}/changelog.gz")
