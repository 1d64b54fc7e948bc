# The Debian package, made by CPack from the installed layout (Install.cmake):
# ./scripts/package, or cpack --preset default after building the two programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lattiscope)
set(CPACK_PACKAGE_VENDOR "The Lattiscope developers")
set(CPACK_PACKAGE_CONTACT "${LATTISCOPE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "graphs of nodes that run a live stream")
set(CPACK_PACKAGE_DESCRIPTION
    "Lattiscope is for people who run live streams. Event nodes fire when something
happens (a chat message, a scene change, a MIDI note, a key press, a WebSocket
message, start-up) and the graph reacts by switching scenes, sending messages,
pressing keys, sending MIDI, playing sounds or changing variables.
.
The package holds the desktop editor, lattiscope, and the headless runner,
lattiscope-run, with a systemd user service that keeps a project running.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/lattiscope/lattiscope)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the programs link come from dpkg-shlibdeps. What they load at run time comes
# on top: Qt Multimedia plays sounds through GStreamer's decoders and sinks.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
# Without a Secret Service the tokens stay in the 0600 store.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring")

include(CPack)
