#!/usr/bin/env bash
# Signs the release's SHA256SUMS with the releaser's GnuPG key: a detached, ASCII-armoured signature
# SHA256SUMS.asc beside it.
#   tools/sign-release.sh KEY [FOLDER]      (FOLDER: default build/packages)
# KEY is what `gpg --local-user` takes: a fingerprint, key id or e-mail address of a secret key in the
# releaser's keyring. Signs only a list that still matches the folder: every file listed, with the sum
# it has now.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
key=${1:?usage: tools/sign-release.sh KEY [FOLDER]}
cd "${2:-$repo/build/packages}"

fail() {
    echo "sign-release: $*; not signed (tools/build-release.sh writes the list)" >&2
    exit 1
}
[[ -f SHA256SUMS ]] || fail "no SHA256SUMS in $PWD"
sha256sum --check --quiet --strict SHA256SUMS || fail "a file no longer has its listed sum"
listed=$(sed 's/^[0-9a-f]\{64\} [ *]//' SHA256SUMS | LC_ALL=C sort)
present=$(find . -maxdepth 1 -type f ! -name SHA256SUMS ! -name SHA256SUMS.asc -printf '%P\n' | LC_ALL=C sort)
[[ $listed == "$present" ]] || fail "SHA256SUMS does not list exactly the files in $PWD"

rm -f SHA256SUMS.asc
gpg --batch --local-user "$key" --armor --detach-sign --output SHA256SUMS.asc SHA256SUMS
echo "$PWD/SHA256SUMS.asc: signed by $key"
