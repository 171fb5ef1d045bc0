#!/usr/bin/env bash
# Builds the release files twice and compares every file of build/packages/ byte for byte:
#   tools/check-reproducible.sh       (JOBS=N to choose the parallel jobs; default: all cores)
# First tools/build-release.sh here; then again in a fresh clone of this commit on a tmpfs, at another
# path, under another umask, time zone and locale, a few minutes later. With CHANMODE_SIGN_KEY and
# CHANMODE_SIGN_CERT the release here is signed, and the clone, with no key, attaches its signatures
# (--signatures-from); the unsigned release is built and compared too, in both places. On a
# difference it prints diffoscope's summary of each file that differs, and fails. The clone's build
# warns of each package version here that is not the one the release's build-info names.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

# A tmpfs of its own when it may mount one (root); else /dev/shm, a tmpfs on any Debian system, but
# in a container perhaps too small (64 MB by default) for the second tree (about 90 MB).
tmp=$(mktemp -d)
if mount -t tmpfs -o size=1G,mode=0700 chanmode-rebuild "$tmp" 2>/dev/null; then
    trap 'umount "$tmp" && rmdir "$tmp"' EXIT
else
    rmdir "$tmp"
    tmp=$(mktemp -d /dev/shm/chanmode-rebuild.XXXXXX)
    trap 'rm -rf "$tmp"' EXIT
fi
[[ $(stat -f -c %T "$tmp") == tmpfs ]] || { echo "check-reproducible: $tmp is not on a tmpfs" >&2; exit 1; }

unsigned=(env -u CHANMODE_SIGN_KEY -u CHANMODE_SIGN_CERT -u CHANMODE_SIGN_TIMESTAMP_URL)
signed=false
[[ -z ${CHANMODE_SIGN_KEY:-}${CHANMODE_SIGN_CERT:-} ]] || signed=true

start=$SECONDS
if $signed; then
    (umask 022 && TZ=UTC LC_ALL=C.UTF-8 "${unsigned[@]}" tools/build-release.sh)
    mkdir "$tmp/unsigned"
    cp -p build/packages/* "$tmp/unsigned/"
fi
(umask 022 && TZ=UTC LC_ALL=C.UTF-8 tools/build-release.sh)
echo "check-reproducible: first build $((SECONDS - start)) s"

echo "check-reproducible: second build in $tmp ($(df -h --output=avail "$tmp" | tail -n 1 | tr -d ' ') free)"
clone="$tmp/another/place/chanmode-copy"
git clone -q --no-local --no-checkout "$repo" "$clone"
(umask 077 && git -C "$clone" checkout -q --detach "$(git rev-parse HEAD)")

# Builds the release in the clone with the arguments given, and compares it with the folder $1.
status=0
build_in_clone_and_compare() {
    local first=$1 second="$clone/build/packages" start=$SECONDS file
    shift
    if ! (umask 077 && cd "$clone" && TZ=Pacific/Kiritimati LC_ALL=C "${unsigned[@]}" tools/build-release.sh "$@") \
        >"$tmp/build.log" 2>&1; then
        tail -n 40 "$tmp/build.log"
        echo "check-reproducible: the second build failed" >&2
        exit 1
    fi
    echo "check-reproducible: second build${*:+ $*} (tmpfs, umask 077, UTC+14) $((SECONDS - start)) s"
    # Packages here that are not the versions the release here was built with (tools/build-info.py).
    grep '^build-info: warning' "$tmp/build.log" || true
    if ! diff <(ls -A "$first") <(ls -A "$second"); then
        echo "check-reproducible: the two builds made different files" >&2
        status=1
    fi
    for file in $(ls -A "$first"); do
        [[ -f $second/$file ]] || continue
        if cmp -s "$first/$file" "$second/$file"; then
            echo "same: $file ($(stat -c %s "$first/$file") bytes)"
        else
            echo "DIFFERENT: $file"
            diffoscope --no-progress --text - --max-text-report-size 20000 "$first/$file" "$second/$file" || true
            status=1
        fi
    done
}

if $signed; then
    # Unsigned first: where a file differs, diffoscope shows how; the build with the signatures
    # attached stops at the first file that is not the signed one.
    build_in_clone_and_compare "$tmp/unsigned"
    build_in_clone_and_compare build/packages --signatures-from "$repo/build/packages"
else
    build_in_clone_and_compare build/packages
fi
exit $status
