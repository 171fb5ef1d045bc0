#!/usr/bin/env bash
# Installs the Debian 12 packages that a stage needs; asks apt only for what is missing.
#   tools/install-deps.sh build|test|package|mingw|windows|installer|fonts ...
#   build    compiler, CMake, Debian's JUCE 7.0.5 sources and the libraries the program links
#   test     GoogleTest, Python, and the desktop tools the GUI tests drive: Xvfb, openbox, xdotool,
#            x11-utils (xwininfo, xprop, xmessage), ImageMagick (screenshots); the desktop entry and
#            AppStream validators; valgrind; man-db's lexgrog (the manual page); GnuPG and gpgv
#            (tools/sign-release.sh's test); xsettingsd (a desktop scale for tests/gui); D-Bus,
#            at-spi, pyatspi and Orca (tests/screen_reader); SoftHSM, a PKCS#11 token (tests/release);
#            the desktops of tests/gui/test_desktops.py: mutter (X11 and, with Xwayland, Wayland), kwin
#            with Breeze, xfwm4, IceWM and fluxbox
#   package  what CPack's .deb needs (dpkg-shlibdeps, file), zip and unzip for the Windows zip, debootstrap
#            for the fresh Debian root that tests/install/test_deb_install.py installs the .deb into;
#            lintian, and diffoscope for tools/check-reproducible.sh's report of what differs
#   mingw    the MinGW i686 cross compiler and zlib, and what tools/build-mingw-deps.sh builds libpng
#            and libjpeg with
#   windows  mingw, Debian's JUCE and patch for the windows-i686 configure, 32-bit Wine (adds the i386
#            architecture when missing) and the desktop tools that tests/wine drives the exe with
#   installer wixl, which builds the Windows installer, and msitools, whose msiinfo reads it back (and
#            msiextract unpacks it); osslsigncode and openssl, which sign the exe and the installer
#            (tools/build-release.sh with a key, or with another release's signatures), and the
#            PKCS#11 engine through which osslsigncode signs with a key on a token
#   fonts    fontTools and DejaVu Sans, for tools/subset-fonts.sh only (the build uses its output)
#   root     on a later Debian, debootstrap and the archive keys for tools/debian12-root.sh's Debian 12 root
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/as-root.sh"

packages=()
for stage in "$@"; do
    case $stage in
        build)
            packages+=(g++ cmake make pkg-config juce-modules-source
                       # The JUCE modules that juce/ changes are built from a patched copy.
                       patch
                       libasound2-dev libfreetype-dev libx11-dev libxext-dev libxrandr-dev
                       libxinerama-dev libxcursor-dev libjpeg-dev libpng-dev zlib1g-dev) ;;
        test)
            packages+=(libgtest-dev python3 xvfb xauth x11-utils xdotool imagemagick openbox
                       desktop-file-utils appstream devscripts
                       # tools/benchmark.py's own X client loads it (and libX11) through ctypes.
                       libxtst6
                       # tests/valgrind runs the program under memcheck.
                       valgrind
                       man-db gpg gpg-agent gpgv
                       # tests/gui/test_scaling.py serves the desktop's scale through XSETTINGS.
                       xsettingsd
                       # tests/screen_reader: D-Bus sessions, the accessibility bus and registry,
                       # pyatspi (a real client) and Orca, the screen reader.
                       dbus-daemon dbus-bin at-spi2-core python3-pyatspi orca
                       # tests/release signs with a key on a software PKCS#11 token.
                       softhsm2
                       # tests/gui/test_desktops.py: GNOME's, KDE's and Xfce's window managers and
                       # two light ones; mutter as a Wayland compositor runs the program in Xwayland.
                       mutter xwayland kwin-x11 kwin-style-breeze xfwm4 icewm fluxbox) ;;
        package)
            packages+=(dpkg-dev file zip unzip debootstrap lintian diffoscope-minimal
                       # The Debian 13 test and tools/check-reproducible.sh clone the project; the Debian
                       # 12 root that a later Debian builds in has no git of its own.
                       git) ;;
        mingw|windows)
            packages+=(g++-mingw-w64-i686-posix libz-mingw-w64-dev cmake make dpkg-dev)
            [[ $stage == mingw ]] ||
                packages+=(patch juce-modules-source
                           wine wine32:i386 python3 xvfb xauth x11-utils xdotool imagemagick openbox zip) ;;
        installer)
            packages+=(wixl msitools python3 osslsigncode openssl libengine-pkcs11-openssl) ;;
        fonts)
            packages+=(fonttools fonts-dejavu-core) ;;
        root)
            packages+=(debootstrap debian-archive-keyring) ;;
        *)
            echo "install-deps: unknown stage '$stage'" >&2
            exit 2 ;;
    esac
done

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

# wine32 is the one package of another architecture; apt finds it only once dpkg knows i386.
if [[ " ${missing[*]} " == *:i386\ * ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
fi
echo "install-deps: installing ${missing[*]}"
# Waits, as apt's own front ends do, while another apt or dpkg holds the lock, instead of failing.
lock_wait=(-o DPkg::Lock::Timeout=600)
as_root apt-get "${lock_wait[@]}" update -q
as_root env DEBIAN_FRONTEND=noninteractive apt-get "${lock_wait[@]}" install -y -q --no-install-recommends "${missing[@]}"
