#!/usr/bin/env bash
# Installs what is missing, builds every test and runs them all: the Release build (the program as it
# ships), then the Debug build (assertions and JUCE's leak detector on, same tests).
set -euo pipefail
cd "$(dirname "$0")/.."

stage() {
    local name=$1
    shift
    local start=$SECONDS
    echo "=== $name"
    "$@"
    echo "=== $name: $((SECONDS - start)) s"
}

jobs=$(nproc)
stage "install packages" tools/install-deps.sh build test

for preset in release debug; do
    stage "$preset: configure" cmake --preset "$preset" -DBUILD_TESTING=ON
    stage "$preset: build" cmake --build --preset "$preset" --parallel "$jobs"
    stage "$preset: test" ctest --preset "$preset" --parallel "$jobs"
done
