#!/usr/bin/env bash
# Builds the Debian 12 package build/packages/chanmode_VERSION_ARCH.deb:
#   tools/build-deb.sh
# Installs what is missing with apt, builds the Release program in its own tree, build/package/ (no
# tests, so it never reconfigures the build/release/ that tools/test.sh and tools/run.sh use), and lets
# CPack package what `cmake --install` installs, with the Depends computed by dpkg-shlibdeps. Prints
# the package's path, size and Depends.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

tools/install-deps.sh build package
cmake --preset package
cmake --build --preset package --parallel "$(nproc)"

out_dir="$repo/build/packages"
mkdir -p "$out_dir"
# CPack keeps its staging tree under the output folder; the .deb is the only thing wanted from it.
cpack --config build/package/CPackConfig.cmake -B "$out_dir"
rm -rf "$out_dir/_CPack_Packages"

deb=$(ls -t "$out_dir"/chanmode_*.deb | head -n 1)
echo "$deb: $(stat -c %s "$deb") bytes"
echo "Depends: $(dpkg-deb --field "$deb" Depends)"
