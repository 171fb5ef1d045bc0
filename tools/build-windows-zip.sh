#!/usr/bin/env bash
# Packs the 32-bit Windows program into build/packages/Chanmode-VERSION-win32.zip:
#   tools/build-windows-zip.sh
#   tools/build-windows-zip.sh --exe FILE --output FILE   (another Chanmode.exe, as tools/build-release.sh
#                                                          packs the signed one; another zip)
# One folder holding Chanmode.exe, LICENSE.txt, README.txt and THIRD-PARTY-NOTICES.txt, as a user
# unpacks and runs it. Without --exe, brings the exe up to date with tools/build-windows.sh first and
# packs it stripped. Prints the zip's path, size and contents. The same commit gives the same zip.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
source tools/windows-release.sh

name="Chanmode-$(windows_version)-win32"
exe=
zip_file="$repo/build/packages/$name.zip"
while (($#)); do
    case $1 in
        --exe) exe=$(realpath -e -- "$2") ;;
        --output) zip_file=$(realpath -m -- "$2") ;;
        *) echo "usage: $0 [--exe FILE] [--output FILE]" >&2; exit 2 ;;
    esac
    shift 2
done

[[ -n $exe ]] || tools/build-windows.sh
tools/install-deps.sh package

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
stage_windows_files "$stage/$name" "$exe"
[[ -z ${SOURCE_DATE_EPOCH:-} ]] || touch -d "@$SOURCE_DATE_EPOCH" "$stage/$name"

mkdir -p "$(dirname "$zip_file")"
rm -f "$zip_file"
# Listed one by one, so the order in the zip does not depend on the file system's; no extra
# attributes (-X), so neither does the owner.
(cd "$stage" && zip -q -X -9 "$zip_file" "$name/" "$name/Chanmode.exe" "$name/LICENSE.txt" "$name/README.txt" \
    "$name/THIRD-PARTY-NOTICES.txt")

echo "$zip_file: $(stat -c %s "$zip_file") bytes"
unzip -l "$zip_file"
