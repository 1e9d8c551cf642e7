# Installing Vantelo as a desktop application: the program, its launcher entry, its icon in the
# hicolor theme and its AppStream metadata, under CMAKE_INSTALL_PREFIX (scripts/install uses
# ~/.local). The Debian package (cpack -G DEB) is made from the same rules.

include(GNUInstallDirs)

set(VNT_DATA_DIR ${PROJECT_SOURCE_DIR}/data)

install(TARGETS vantelo vantelo-dictation-step RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The decoder module, where the program looks for it: ../lib/vantelo from its own folder (not
# the multiarch library folder, so the path stays the same under every prefix).
install(TARGETS vantelo_ffmpeg_decoder LIBRARY DESTINATION lib/vantelo)

install(FILES ${VNT_DATA_DIR}/icons/app.vantelo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256 512)
  install(FILES ${VNT_DATA_DIR}/icons/app.vantelo-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME app.vantelo.png)
endforeach()

configure_file(${VNT_DATA_DIR}/app.vantelo.metainfo.xml ${CMAKE_CURRENT_BINARY_DIR}/app.vantelo.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/app.vantelo.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# What a Debian package has under /usr/share/doc/<package>: the copyright file, and the README,
# which also tells how to place a speech model by hand where the network cannot be reached.
install(FILES ${VNT_DATA_DIR}/copyright ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantelo)

# The launcher entry names the installed program by its full path, which is known only when the
# install runs (a package is staged under another prefix than a build configures).
install(CODE "
  set(VNT_DESKTOP_ENTRY_IN \"${VNT_DATA_DIR}/app.vantelo.desktop.in\")
  set(VNT_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(VNT_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/install_desktop_entry.cmake\")
")

# Debian package. Library dependencies come from dpkg-shlibdeps (FFmpeg's from the decoder
# module); the rest are what the program
# loads at run time: Qt's platform plugins for X11 (libqt6gui6, with the extra plugins it only
# recommends) and Wayland, without which no window can show, and Qt Multimedia's GStreamer
# backend and its PulseAudio/PipeWire source.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantelo)
set(CPACK_PACKAGE_VENDOR Vantelo)
set(CPACK_PACKAGE_CONTACT "Vantelo <feedback@vantelo.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Push-to-talk dictation for the Linux desktop")
set(CPACK_PACKAGE_DESCRIPTION "Hold a key anywhere, speak, and release: Vantelo transcribes on this computer and types the text into the application that had the focus.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6gui6 (>= 6.4), qt6-qpa-plugins, qt6-wayland, gstreamer1.0-plugins-base, gstreamer1.0-pulseaudio | gstreamer1.0-pipewire")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, at-spi2-core, xdg-utils")
include(CPack)
