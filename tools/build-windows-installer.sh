#!/usr/bin/env bash
# Builds the per-user Windows installer, build/packages/Chanmode-VERSION-win32.msi:
#   tools/build-windows-installer.sh
#   tools/build-windows-installer.sh --version 0.2.0 --output FILE   (another version, for the tests)
#   tools/build-windows-installer.sh --exe FILE    (another Chanmode.exe, as tools/build-release.sh
#                                                   packs the signed one)
# From packaging/windows/Chanmode.wxs with wixl (msitools), holding the same files as the zip. Without
# --exe, brings the exe up to date with tools/build-windows.sh first and packs it stripped. Prints the
# installer's path, size and codes. The same commit gives the same installer.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
source tools/windows-release.sh

version=$(windows_version)
msi=
exe=
while (($#)); do
    case $1 in
        --version) version=$2 ;;
        --output) msi=$(realpath -m -- "$2") ;;
        --exe) exe=$(realpath -e -- "$2") ;;
        *) echo "usage: $0 [--version X.Y.Z] [--output FILE] [--exe FILE]" >&2; exit 2 ;;
    esac
    shift 2
done
wxs="$repo/packaging/windows/Chanmode.wxs"
msi=${msi:-$repo/build/packages/Chanmode-$version-win32.msi}

[[ -n $exe ]] || tools/build-windows.sh
tools/install-deps.sh installer

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
stage_windows_files "$stage" "$exe"
cp win/chanmode.ico "$stage/chanmode.ico"

# wixl would make both codes afresh on each build. The product code names the version, so a
# rebuilt version is the same product to Windows and never a second entry; the package code names
# the exact contents. Both are name-based UUIDs under the upgrade code.
upgrade_code=$(sed -n 's/.*UpgradeCode="\([0-9a-f-]*\)".*/\1/p' "$wxs")
contents=$({ sha256sum <"$wxs" && (cd "$stage" && sha256sum -- *); } | sha256sum | cut -c1-64)
uuid() { python3 -c 'import sys, uuid; print(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2]))' "$upgrade_code" "$1"; }
product_code=$(uuid "Chanmode $version")
package_code=$(uuid "Chanmode $version $contents")

# wixl finds the sources relative to the directory it runs in.
(cd "$stage" && wixl -o chanmode.msi -D Version="$version" -D ProductCode="$product_code" \
    -D PackageCode="$package_code" -D SourceDir=. -D IconFile=chanmode.ico "$wxs")
python3 tools/set-msi-summary.py "$stage/chanmode.msi" --time "${SOURCE_DATE_EPOCH:-$(date +%s)}" --package-code "$package_code"

mkdir -p "$(dirname "$msi")"
mv "$stage/chanmode.msi" "$msi"
chmod 0644 "$msi"
echo "$msi: $(stat -c %s "$msi") bytes, ProductCode {$product_code}, PackageCode {$package_code}"
