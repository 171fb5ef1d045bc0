# The Debian package, made by `cpack` from what cmake/Install.cmake installs (tools/build-deb.sh).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME chanmode)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Chanmode developers")
set(CPACK_PACKAGE_CONTACT "Chanmode developers <dev@chanmode.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "set the input mode of an ORVEN4 mixer's channels over MIDI
Chanmode sets each of the four channels of an ORVEN4 mixer to PHONO or CD/LINE.
It sends the mixer four MIDI System Exclusive messages through the MIDI output
port the user picks, and says whether that worked. One small window, no
settings, nothing kept between runs.")

# dpkg-shlibdeps finds the libraries the program links (ALSA, FreeType, libpng, ...). JUCE opens the
# X11 libraries with dlopen, so no tool can see those: they are named here (not libXrender, which it
# opens only when built with JUCE_USE_XRENDER, off by default). No font: the program draws with its
# own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2")

include(CPack)
