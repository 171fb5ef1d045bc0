#!/usr/bin/env bash
# Builds every release file of this commit into an emptied build/packages/ and lists them, with their
# SHA-256, in build/packages/SHA256SUMS:
#   tools/build-release.sh            (JOBS=N to choose the parallel jobs; default: all cores)
# The .deb (tools/build-deb.sh), the Windows zip (tools/build-windows.sh, tools/build-windows-zip.sh)
# and the Windows installer (tools/build-windows-installer.sh). Built with tools/release-env.sh's
# umask, time zone, locale and the commit's time, in trees made under that same time: the build
# scripts remove a tree made under another, as nothing in it would be rebuilt.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
source tools/release-env.sh

[[ -n ${SOURCE_DATE_EPOCH:-} ]] || { echo "build-release: not a git checkout: set SOURCE_DATE_EPOCH" >&2; exit 1; }
if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
    echo "build-release: warning: uncommitted changes, so these files are not the commit's" >&2
fi

rm -rf build/packages

tools/build-deb.sh
tools/build-windows.sh
tools/build-windows-zip.sh
tools/build-windows-installer.sh

cd build/packages
# The shell creates SHA256SUMS before find runs: the list must not list itself.
find . -maxdepth 1 -type f ! -name 'SHA256SUMS*' -printf '%P\0' | sort -z | xargs -0 sha256sum >SHA256SUMS
echo "build/packages/SHA256SUMS:"
cat SHA256SUMS
