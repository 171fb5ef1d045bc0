#!/usr/bin/env bash
# Builds static i686 MinGW libpng and libjpeg from Debian's own source packages, for the Windows
# build of Chanmode. Debian's JUCE drops its bundled image libraries and MinGW has no package for
# them, so they are built here once and left in a prefix that the windows-i686 preset searches.
#
# Usage: tools/build-mingw-deps.sh [PREFIX]     (default: build/mingw-deps in the repo)
# Does nothing when PREFIX already holds a finished build. Installs what is missing and adds deb-src
# entries to apt's sources as root (through sudo for a normal user, tools/lib/as-root.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/as-root.sh"

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=$(realpath -m "${1:-$repo/build/mingw-deps}")
stamp="$prefix/.chanmode-mingw-deps"
toolchain="$repo/cmake/toolchains/mingw-w64-i686.cmake"

# A stamp without the fixed libjpeg build string is from an older build whose libjpeg carries the
# day it was built.
if [[ -f $stamp && -f $prefix/lib/libpng16.a && -f $prefix/lib/libjpeg.a ]] && grep -q '^libjpeg build ' "$stamp"; then
    echo "MinGW libraries already built in $prefix ($(tr '\n' ' ' <"$stamp"))"
    exit 0
fi

# The toolchain and zlib, and the tools to build the libraries.
"$repo/tools/install-deps.sh" mingw

# apt-get source needs deb-src entries; mirror the existing bookworm entries rather than naming a
# host here, so the sources come from wherever this machine already gets its packages.
if ! apt-get source --print-uris libpng1.6 >/dev/null 2>&1; then
    for f in /etc/apt/sources.list.d/*.sources; do
        if [[ ! -f $f ]] || ! grep -q '^Suites:.*bookworm' "$f"; then continue; fi
        sed 's/^Types: deb$/Types: deb-src/' "$f" |
            as_root tee "/etc/apt/sources.list.d/chanmode-src-$(basename "$f")" >/dev/null
    done
    if [[ -f /etc/apt/sources.list ]] && grep -q '^deb .*bookworm' /etc/apt/sources.list; then
        grep '^deb .*bookworm' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
            as_root tee /etc/apt/sources.list.d/chanmode-src.list >/dev/null
    fi
    as_root apt-get -o DPkg::Lock::Timeout=600 update -q
fi

work=$(mktemp -d -t chanmode-mingw-deps.XXXXXX)
# apt-get source downloads as the _apt user and warns when that user cannot write here.
chown _apt "$work" 2>/dev/null || true
trap 'rm -rf "$work"' EXIT
cd "$work"
# The newest source may be a security update that the mirror does not carry as source (seen here:
# 404 for the -security .dsc); the release's own version is then the next best.
fetch_source() {
    apt-get source "$1" >/dev/null 2>&1 && return
    echo "warning: newest source of $1 not available, taking the bookworm release version" >&2
    apt-get source "$1/bookworm" >/dev/null
}
fetch_source libpng1.6
fetch_source libjpeg-turbo
png_src=$(find . -maxdepth 1 -type d -name 'libpng1.6-*' | head -n1)
jpeg_src=$(find . -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n1)

jobs=$(nproc)
cmake_common=(-G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX="$prefix")

cmake -S "$png_src" -B build-png "${cmake_common[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON >/dev/null
cmake --build build-png -j"$jobs" >/dev/null
cmake --install build-png >/dev/null

# No SIMD: it needs nasm, and the app decodes no JPEG where speed would matter. The build string
# goes into the library's version text, and so into Chanmode.exe: by default it is the day of the
# build, which would make two builds of the same sources differ.
jpeg_build=$(basename "$jpeg_src")
cmake -S "$jpeg_src" -B build-jpeg "${cmake_common[@]}" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DBUILD="$jpeg_build" >/dev/null
cmake --build build-jpeg -j"$jobs" >/dev/null
cmake --install build-jpeg >/dev/null

# JUCE's JPEG loader defines JPEG_INTERNALS, so jpeglib.h pulls in jpegint.h, which libjpeg-turbo
# does not install.
install -m 644 "$jpeg_src/jpegint.h" "$prefix/include/"

# JUCE includes jpeglib.h inside its own namespace, after windows.h. jconfig.h skips its `boolean`
# typedef once rpcndr.h has declared one globally, so the namespace has none and JUCE's
# `using jpeglibNamespace::boolean` fails. The typedef is made unconditional: the same type as
# rpcndr.h's and the one the library was built with, so nothing changes but the scope.
jconfig="$prefix/include/jconfig.h"
sed -i '/^#ifndef __RPCNDR_H__/{N;N;s/^#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' "$jconfig"
if grep -q '__RPCNDR_H__' "$jconfig" || ! grep -q '^typedef unsigned char boolean;' "$jconfig"; then
    echo "error: could not make the boolean typedef unconditional in $jconfig" >&2
    exit 1
fi

{
    for dsc in ./*.dsc; do basename "$dsc" .dsc; done
    echo "libjpeg build $jpeg_build"
} >"$stamp"
echo "MinGW libraries built in $prefix: $(tr '\n' ' ' <"$stamp")"
