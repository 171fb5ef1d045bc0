#!/usr/bin/env bash
# Builds the Debian 12 package build/packages/chanmode_VERSION_ARCH.deb:
#   tools/build-deb.sh                (JOBS=N to choose the parallel jobs; default: all cores)
#   tools/build-deb.sh --output-dir DIR   (into DIR, not build/packages)
# Installs what is missing with apt, builds the Release program in its own tree, build/package/ (no
# tests, so it never reconfigures the build/release/ that tools/test.sh and tools/run.sh use), and lets
# CPack package what `cmake --install` installs, with the Depends computed by dpkg-shlibdeps. Then
# packs CPack's files again with dpkg-deb, so that the same commit gives the same .deb (see
# tools/release-env.sh). Prints the package's path, size and Depends.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
source tools/release-env.sh

out_dir="$repo/build/packages"
case ${1:-} in
    "") ;;
    --output-dir) out_dir=$(realpath -m -- "${2:?usage: $0 [--output-dir DIR]}") ;;
    *) echo "usage: $0 [--output-dir DIR]" >&2; exit 2 ;;
esac

tools/install-deps.sh build package
fresh_build_tree build/package
cmake --preset package
cmake --build --preset package --parallel "${JOBS:-$(nproc)}"

mkdir -p "$out_dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config build/package/CPackConfig.cmake -B "$work" >/dev/null
cpack_deb=$(ls "$work"/chanmode_*.deb)
deb="$out_dir/$(basename "$cpack_deb")"

# CPack stamps its files with the staging and checkout times, gives folders the umask's modes and
# counts Installed-Size from the file system's folder sizes (4582 on ext4, 4500 on tmpfs). dpkg-deb
# takes the times, modes and owners given here, and Installed-Size is counted as dpkg-gencontrol
# does: a KiB per started KiB of each file or link, one per folder (the top one too).
root="$work/root"
dpkg-deb --raw-extract "$cpack_deb" "$root"
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root/usr/bin/chanmode"
(cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) \
    >"$root/DEBIAN/md5sums"
installed_size=$(find "$root" -path "$root/DEBIAN" -prune -o -printf '%y %s\n' |
    awk '{ kib += ($1 == "f" || $1 == "l") ? int(($2 + 1023) / 1024) : 1 } END { print kib }')
# JUCE's sources are compiled into the program, so the package says which JUCE it was built from.
built_using=$(dpkg-query -W -f='${source:Package} (= ${source:Version})' juce-modules-source)
sed -i -e "s/^Installed-Size: .*/Installed-Size: $installed_size/" -e '/^$/d' "$root/DEBIAN/control"
echo "Built-Using: $built_using" >>"$root/DEBIAN/control"
find "$root" -exec touch --no-dereference --date="@${SOURCE_DATE_EPOCH:-$(date +%s)}" {} +
# One compressor thread: xz's output depends on how many it uses.
dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$root" "$deb" >/dev/null

echo "$deb: $(stat -c %s "$deb") bytes"
echo "Depends: $(dpkg-deb --field "$deb" Depends)"
