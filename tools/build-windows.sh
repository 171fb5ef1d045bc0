#!/usr/bin/env bash
# Builds the 32-bit Windows Chanmode.exe on Debian 12, from a fresh clone:
#   tools/build-windows.sh            (JOBS=N to choose the parallel jobs; default: all cores)
#   CLEAN=1 tools/build-windows.sh    (from an empty build/windows-i686)
# Installs the MinGW toolchain and Debian's JUCE, builds libpng and libjpeg for it on first use (apt
# through sudo for a normal user), then
# configures and builds the windows-i686 preset. Prints where the exe is and how big.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
source tools/windows-release.sh

# The same prefix as CMAKE_PREFIX_PATH in the windows-i686 preset.
tools/build-mingw-deps.sh "$repo/build/mingw-deps"
# The configure takes Debian's JUCE (with the host juceaide) and patches a copy of it, as the Linux build.
tools/install-deps.sh build

[[ ${CLEAN:-0} == 1 ]] && rm -rf build/windows-i686
fresh_build_tree build/windows-i686

cmake --preset windows-i686
cmake --build --preset windows-i686 -j"${JOBS:-$(nproc)}"

exe="$repo/build/windows-i686/Chanmode.exe"
echo "$exe: $(stat -c %s "$exe") bytes"
