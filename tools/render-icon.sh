#!/usr/bin/env bash
# Renders the program icon from its SVG sources into win/chanmode.ico and win/icon/png/.
# The results are kept in the repo so a build needs no renderer; run this only after editing an SVG.
# Needs Debian packages librsvg2-bin (rsvg-convert) and icoutils (icotool); installs nothing itself.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
icon_dir="$repo/win/icon"
png_dir="$icon_dir/png"
ico="$repo/win/chanmode.ico"
# Entry order in the .ico: largest first.
sizes=(128 48 32 16)

missing=()
command -v rsvg-convert >/dev/null || missing+=(librsvg2-bin)
command -v icotool >/dev/null || missing+=(icoutils)
if ((${#missing[@]})); then
    echo "render-icon.sh: missing tools; install with: apt-get install ${missing[*]}" >&2
    exit 1
fi

# Small sizes have their own hand-tuned drawing, because the large one blurs to mush there.
source_for() {
    local tuned="$icon_dir/chanmode-$1.svg"
    if [[ -f "$tuned" ]]; then echo "$tuned"; else echo "$icon_dir/chanmode.svg"; fi
}

mkdir -p "$png_dir"
pngs=()
for size in "${sizes[@]}"; do
    out="$png_dir/chanmode-$size.png"
    rsvg-convert --width "$size" --height "$size" --format png --output "$out" "$(source_for "$size")"
    pngs+=("$out")
done

# -b 32 keeps the full alpha channel; without it icotool may store fewer bits for simple images.
icotool --create --bit-depth 32 --output "$ico" "${pngs[@]}"
icotool --list "$ico"
