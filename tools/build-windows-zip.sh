#!/usr/bin/env bash
# Packs the 32-bit Windows program into build/packages/Chanmode-VERSION-win32.zip:
#   tools/build-windows-zip.sh
# One folder holding Chanmode.exe, LICENSE.txt, README.txt and THIRD-PARTY-NOTICES.txt, as a user
# unpacks and runs it. Brings the exe up to date with tools/build-windows.sh first. Prints the zip's
# path, size and contents. The same commit gives the same zip.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
source tools/windows-release.sh

tools/build-windows.sh
tools/install-deps.sh package

name="Chanmode-$(windows_version)-win32"
out_dir="$repo/build/packages"
zip_file="$out_dir/$name.zip"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
stage_windows_files "$stage/$name"
[[ -z ${SOURCE_DATE_EPOCH:-} ]] || touch -d "@$SOURCE_DATE_EPOCH" "$stage/$name"

mkdir -p "$out_dir"
rm -f "$zip_file"
# Listed one by one, so the order in the zip does not depend on the file system's; no extra
# attributes (-X), so neither does the owner.
(cd "$stage" && zip -q -X -9 "$zip_file" "$name/" "$name/Chanmode.exe" "$name/LICENSE.txt" "$name/README.txt" \
    "$name/THIRD-PARTY-NOTICES.txt")

echo "$zip_file: $(stat -c %s "$zip_file") bytes"
unzip -l "$zip_file"
