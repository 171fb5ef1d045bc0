#!/usr/bin/env bash
# Packs the 32-bit Windows program into build/packages/Chanmode-VERSION-win32.zip:
#   tools/build-windows-zip.sh
# One folder holding Chanmode.exe, LICENSE.txt and README.txt, as a user unpacks and runs it.
# Builds the exe first with tools/build-windows.sh when it is missing. Prints the zip's path, size
# and contents.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

exe=build/windows-i686/Chanmode.exe
[[ -f $exe ]] || tools/build-windows.sh

tools/install-deps.sh package

version=$(sed -n 's/^project(Chanmode VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || { echo "build-windows-zip: no version in CMakeLists.txt's project()" >&2; exit 1; }
name="Chanmode-$version-win32"
out_dir="$repo/build/packages"
zip_file="$out_dir/$name.zip"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
# The build keeps its debug information; a user needs none of it (about 4 MB of the exe).
i686-w64-mingw32-strip -o "$stage/$name/Chanmode.exe" "$exe"
# CRLF and .txt, so that Notepad on any Windows opens them with a double-click.
sed 's/$/\r/' LICENSE >"$stage/$name/LICENSE.txt"
sed 's/$/\r/' packaging/windows/README.txt >"$stage/$name/README.txt"

# The same sources give the same zip: fixed times from the last commit, no extra attributes.
if stamp=$(git log -1 --format=%ct 2>/dev/null) && [[ -n $stamp ]]; then
    find "$stage/$name" -exec touch -d "@$stamp" {} +
fi
mkdir -p "$out_dir"
rm -f "$zip_file"
# Listed one by one, so the order in the zip does not depend on the file system's.
(cd "$stage" && zip -q -X -9 "$zip_file" "$name/" "$name/Chanmode.exe" "$name/LICENSE.txt" "$name/README.txt")

echo "$zip_file: $(stat -c %s "$zip_file") bytes"
unzip -l "$zip_file"
