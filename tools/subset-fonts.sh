#!/usr/bin/env bash
# Regenerates the two faces the Linux build draws all its text with (app/fonts/), from Debian's
# DejaVu Sans: Latin-1, as JUCE decodes ALSA port names as Latin-1 and a port name can hold any of it;
# the legacy kern table, the only layout table JUCE's FreeType code reads (it also loads outlines
# unhinted, so the hinting goes); the .notdef outline; and every name record, where the font's licence
# notice lives. Each subset .ttf is then written in JUCE's own serialised form (.typeface, by
# tools/typeface-writer built in build/release), which is what the program compiles in. The build
# uses the committed files and needs no font tool.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh build fonts
source_dir=/usr/share/fonts/truetype/dejavu
for face in DejaVuSans DejaVuSans-Bold; do
    pyftsubset "$source_dir/$face.ttf" --output-file="app/fonts/$face-Latin1.ttf" \
        --unicodes=U+0020-007E,U+00A0-00FF --legacy-kern --notdef-outline --name-IDs='*' \
        --no-hinting --drop-tables+=GPOS,GSUB,GDEF,MATH
done

cmake --preset release >/dev/null
cmake --build --preset release --target typeface_writer
for face in DejaVuSans DejaVuSans-Bold; do
    build/release/tools/typeface-writer/typeface_writer "app/fonts/$face-Latin1.ttf" "app/fonts/$face-Latin1.typeface"
done
ls -l app/fonts/
