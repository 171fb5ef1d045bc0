#!/usr/bin/env bash
# Installs the Debian 12 packages that a stage needs; asks apt only for what is missing.
#   tools/install-deps.sh build|test ...
#   build  compiler, CMake, Debian's JUCE 7.0.5 sources and the libraries the program links, fonts
#   test   GoogleTest, Python, and the desktop tools the GUI tests drive: Xvfb, openbox, xdotool,
#          x11-utils (xwininfo, xprop, xmessage), ImageMagick (screenshots)
set -euo pipefail

packages=()
for stage in "$@"; do
    case $stage in
        build)
            packages+=(g++ cmake make pkg-config juce-modules-source
                       libasound2-dev libfreetype-dev libx11-dev libxext-dev libxrandr-dev
                       libxinerama-dev libxcursor-dev libjpeg-dev libpng-dev zlib1g-dev
                       # Without a font configuration and a font, JUCE draws every text empty.
                       fontconfig-config fonts-dejavu-core) ;;
        test)
            packages+=(libgtest-dev python3 xvfb xauth x11-utils xdotool imagemagick openbox) ;;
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

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "install-deps: installing ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
