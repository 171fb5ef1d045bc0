#!/usr/bin/env bash
# Fetches the fonts of a usual Linux desktop (about 1,900 files: Debian's Noto, Liberation and
# FreeFont) into build/desktop-fonts/, unpacked and not installed, for the tests and the benchmark that
# show the program's start and text unchanged by them: a user's font folder there is
# build/desktop-fonts/share/fonts (XDG_DATA_HOME=build/desktop-fonts/share). Does nothing once done.
# About 147 MB from the archive, 480 MB unpacked.
set -euo pipefail
source "$(dirname "$0")/lib/as-root.sh"
cd "$(dirname "$0")/.."

cache=build/desktop-fonts
[[ -f $cache/done ]] && exit 0
packages=(fonts-noto-core fonts-noto-cjk fonts-noto-extra fonts-noto-ui-core fonts-noto-mono
          fonts-liberation2 fonts-freefont-ttf)

rm -rf "$cache"
mkdir -p "$cache/debs" "$cache/root" "$cache/share"
# apt-get download needs the package lists, which a fresh machine may not have yet.
apt-cache show "${packages[@]}" >/dev/null 2>&1 || as_root apt-get update -q
(cd "$cache/debs" && apt-get download -q "${packages[@]}")
for deb in "$cache"/debs/*.deb; do
    dpkg-deb -x "$deb" "$cache/root"
done
mv "$cache/root/usr/share/fonts" "$cache/share/fonts"
rm -rf "$cache/debs" "$cache/root"
echo "fetch-desktop-fonts: $(find "$cache/share/fonts" -type f | wc -l) files in $cache/share/fonts"
touch "$cache/done"
