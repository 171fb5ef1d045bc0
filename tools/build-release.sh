#!/usr/bin/env bash
# Builds every release file of this commit into a new build/packages/ and lists them, with their
# SHA-256, in build/packages/SHA256SUMS:
#   tools/build-release.sh            (JOBS=N to choose the parallel jobs; default: all cores)
#   tools/build-release.sh --signatures-from DIR   (DIR: a published release, its zip and installer)
# The .deb (tools/build-deb.sh), the Windows zip (tools/build-windows.sh, tools/build-windows-zip.sh)
# and the Windows installer (tools/build-windows-installer.sh). Built with tools/release-env.sh's
# umask, time zone, locale and the commit's time, in trees made under that same time: the build
# scripts remove a tree made under another, as nothing in it would be rebuilt.
#
# The Windows files are signed (Authenticode, tools/authenticode.sh) when CHANMODE_SIGN_KEY names a PEM
# private key (or a token's, with CHANMODE_SIGN_PKCS11_MODULE) and CHANMODE_SIGN_CERT a PEM file of its
# code-signing certificate, then the chain; CHANMODE_SIGN_PASSWORD_FILE may hold the key's passphrase
# or the token's PIN, CHANMODE_SIGN_TIMESTAMP_URL name an RFC 3161 time-stamping service: without one
# the signing time is the commit's. Chanmode.exe is signed before it goes into the zip and the
# installer, then the installer. --signatures-from builds without a key and attaches DIR's signatures
# at the same steps, and stops unless each Windows file then is DIR's, warning first of each package
# version here that is not the one DIR's build-info names. The files are made in a folder of their own,
# which becomes build/packages/ only once all of them are, with Chanmode-VERSION.buildinfo: the Debian
# release and package versions that built them (tools/build-info.py), listed in SHA256SUMS too.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
source tools/windows-release.sh
source tools/authenticode.sh

usage() {
    echo "usage: $0 [--signatures-from DIR]" >&2
    exit 2
}
published=
while (($#)); do
    case $1 in
        --signatures-from)
            (($# >= 2)) || usage
            [[ -d $2 ]] || authenticode_fail "--signatures-from: no folder '$2'"
            published=$(realpath -- "$2") ;;
        *) usage ;;
    esac
    shift 2
done

[[ -n ${SOURCE_DATE_EPOCH:-} ]] || { echo "build-release: not a git checkout: set SOURCE_DATE_EPOCH" >&2; exit 1; }
if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
    echo "build-release: warning: uncommitted changes, so these files are not the commit's" >&2
fi

name="Chanmode-$(windows_version)-win32"
buildinfo="Chanmode-$(windows_version).buildinfo"
work=$(mktemp -d)
mkdir -p build
stage=$(mktemp -d "$repo/build/packages.new.XXXXXX")
trap 'rm -rf "$work" "$stage"' EXIT

# How the Windows files are signed, checked before anything is built or removed.
if [[ -n ${CHANMODE_SIGN_KEY:-}${CHANMODE_SIGN_CERT:-} ]]; then
    [[ -z $published ]] || authenticode_fail "--signatures-from signs with DIR's signatures: unset CHANMODE_SIGN_KEY and CHANMODE_SIGN_CERT"
    [[ -n ${CHANMODE_SIGN_KEY:-} && -n ${CHANMODE_SIGN_CERT:-} ]] ||
        authenticode_fail "set both CHANMODE_SIGN_KEY and CHANMODE_SIGN_CERT, or neither"
    tools/install-deps.sh installer
    signer=$(check_signing_key)
    signing=key
    if [[ -n ${CHANMODE_SIGN_TIMESTAMP_URL:-} ]]; then
        echo "build-release: signing the Windows files as '$signer', time-stamped by $CHANMODE_SIGN_TIMESTAMP_URL"
    else
        echo "build-release: signing the Windows files as '$signer', at the commit's time"
    fi
elif [[ -n ${CHANMODE_SIGN_TIMESTAMP_URL:-} ]]; then
    authenticode_fail "CHANMODE_SIGN_TIMESTAMP_URL without CHANMODE_SIGN_KEY and CHANMODE_SIGN_CERT: nothing to time-stamp"
elif [[ -n $published ]]; then
    for file in "$name.zip" "$name.msi"; do
        [[ -f $published/$file ]] || authenticode_fail "--signatures-from: no $file in $published, so not a release of this version"
    done
    # All the build installs, so that the build-info check below sees the versions it builds with.
    tools/install-deps.sh build package mingw installer
    # Copied first: DIR may be the build/packages/ that is made anew here.
    mkdir "$work/published"
    cp "$published/$name.zip" "$published/$name.msi" "$work/published/"
    unzip -p "$work/published/$name.zip" "$name/Chanmode.exe" >"$work/published/Chanmode.exe" ||
        authenticode_fail "$published/$name.zip holds no $name/Chanmode.exe"
    exe_what="the Chanmode.exe in $published/$name.zip"
    msi_what="$published/$name.msi"
    authenticode_extract "$work/published/Chanmode.exe" "$work/published/exe.p7s" "$exe_what"
    authenticode_extract "$work/published/$name.msi" "$work/published/msi.p7s" "$msi_what"
    signing=published
    echo "build-release: attaching the signatures of the Windows files in $published"
    if [[ -f $published/$buildinfo ]]; then
        python3 tools/build-info.py check "$published/$buildinfo"
    else
        echo "build-release: warning: no $buildinfo in $published, so nothing says what built it" >&2
    fi
else
    signing=none
    echo "build-release: CHANMODE_SIGN_KEY and CHANMODE_SIGN_CERT not set, so the Windows files are not signed"
fi

rm -rf build/packages

tools/build-deb.sh --output-dir "$stage"
tools/build-windows.sh

mkdir "$work/unsigned"
exe="$work/Chanmode.exe"
shipped_exe "$work/unsigned/Chanmode.exe"
case $signing in
    key) authenticode_sign "$work/unsigned/Chanmode.exe" "$exe" ;;
    published) authenticode_attach "$work/unsigned/Chanmode.exe" "$work/published/exe.p7s" \
        "$work/published/Chanmode.exe" "$exe" "$exe_what" ;;
    none) mv "$work/unsigned/Chanmode.exe" "$exe" ;;
esac

tools/build-windows-zip.sh --exe "$exe" --output "$stage/$name.zip"
if [[ $signing == published ]] && ! cmp -s "$stage/$name.zip" "$work/published/$name.zip"; then
    authenticode_fail "$published/$name.zip is not this commit's: its Chanmode.exe is, the zip around it differs"
fi

msi="$work/unsigned/$name.msi"
tools/build-windows-installer.sh --exe "$exe" --output "$msi"
case $signing in
    key) authenticode_sign "$msi" "$stage/$name.msi" ;;
    published) authenticode_attach "$msi" "$work/published/msi.p7s" "$work/published/$name.msi" "$stage/$name.msi" \
        "$msi_what" ;;
    none) mv "$msi" "$stage/$name.msi" ;;
esac
python3 tools/build-info.py write "$stage/$buildinfo" build/mingw-deps/.chanmode-mingw-deps
chmod 0644 "$stage"/*

cd "$stage"
# The shell creates SHA256SUMS before find runs: the list must not list itself.
find . -maxdepth 1 -type f ! -name 'SHA256SUMS*' -printf '%P\0' | sort -z | xargs -0 sha256sum >SHA256SUMS
cd "$repo"
chmod 0755 "$stage"
mv "$stage" build/packages
echo "build/packages/SHA256SUMS:"
cat build/packages/SHA256SUMS
