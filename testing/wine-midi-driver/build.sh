#!/usr/bin/env bash
# Builds the capture driver and its probe with plain MinGW, for use before the project's cross build
# exists. Usage: build.sh [OUT_DIR]   (default: ./build-mingw beside this script)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:-$here/build-mingw}"
cc="${CC:-i686-w64-mingw32-gcc}"
flags=(-std=c11 -O2 -Wall -Wextra -Werror -D_WIN32_WINNT=0x0601 -DUNICODE -D_UNICODE)

mkdir -p "$out"
"$cc" "${flags[@]}" -shared -static-libgcc -o "$out/winecapture.drv" \
    "$here/driver_entry.c" "$here/midi_out.c" "$here/port_list.c" "$here/capture_log.c" "$here/env_path.c" \
    "$here/winecapture.def" -lwinmm
"$cc" "${flags[@]}" -static-libgcc -o "$out/probe.exe" "$here/probe.c" -lwinmm
echo "$out/winecapture.drv"
echo "$out/probe.exe"
