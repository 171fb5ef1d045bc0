#!/usr/bin/env bash
# Runs the Wine suites against the cross-built exe and the Windows zip:
#   tests/wine/run.sh            (after tools/build-windows.sh, tools/build-windows-zip.sh and
#                                 tools/build-windows-installer.sh)
#   tests/wine/run.sh test_wine_zip test_wine_installer     (only these suites)
# CHANMODE_EXE, WINE_MIDI_DRIVER, CHANMODE_WINDOWS_ZIP and CHANMODE_WINDOWS_MSI name other files
# than the build tree's.
# Each suite boots its own 32-bit prefix on its own X desktop; they run one after another.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

suites=("$@")
((${#suites[@]})) || suites=(test_wine_window test_wine_wire test_wine_keyboard test_wine_idle test_wine_zip
                             test_wine_installer test_wine_scaling test_wine_device_list test_wine_uia
                             test_wine_dll_planting)
export PYTHONDONTWRITEBYTECODE=1
status=0
for suite in "${suites[@]}"; do
    start=$SECONDS
    python3 -W ignore -m unittest -v "$suite" || status=1
    echo "--- $suite: $((SECONDS - start)) s"
done
exit $status
