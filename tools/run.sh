#!/usr/bin/env bash
# Installs what is missing, builds the Release program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
# A later Debian builds and runs it in a Debian 12 root; anything else stops here.
where=$(tools/debian12-root.sh where)
[[ $where == here ]] || exec tools/debian12-root.sh run tools/run.sh "$@"

tools/install-deps.sh build
cmake --preset release -DBUILD_TESTING=OFF
cmake --build --preset release --parallel "$(nproc)"
exec build/release/Chanmode "$@"
