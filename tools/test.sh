#!/usr/bin/env bash
# Installs what is missing, builds every test and runs them all, printing how long each stage took:
#   fonts    a desktop's 1,900 font files, downloaded once, for the text test and the benchmark
#   release  the Linux program as it ships, and every Linux test
#   debug    the same tests with assertions and JUCE's leak detector on
#   asan     the same tests built with AddressSanitizer and UBSan
#   windows  the 32-bit Windows exe, cross-built, checked, zipped and packed into an installer; it, the
#            zip's copy and the installed copy run under Wine
#   packages the .deb installed into a fresh Debian root, started and purged; lintian on it; the
#            Windows libraries' step run there by a user with sudo, and refused to one without
#   benchmark one short run of tools/benchmark.py, to keep it working (its figures are not checked)
#   soak     1,000 rounds of the mixer's port going and coming with the list opened (tools/soak.py)
#   release  every release file signed with a throwaway key and built again in a clone on a tmpfs,
#            with the signatures attached and unsigned, compared byte for byte; the signatures
#            checked; the signed zip and installer run under Wine
set -euo pipefail
cd "$(dirname "$0")/.."
# A later Debian runs it all in a Debian 12 root; anything else stops here.
where=$(tools/debian12-root.sh where)
[[ $where == here ]] || exec tools/debian12-root.sh run tools/test.sh "$@"

# Every temporary file of the run lives under build/tmp and goes with it when the run ends, however it
# ends; at the end, /tmp must be as the run found it (tools/lib/tmp-check.sh).
source tools/lib/tmp-check.sh
tmp_check_start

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
# A desktop's 1,900 font files, downloaded once (147 MB) for tests/gui/test_text.py and the benchmark.
stage "fonts: a desktop's set" tools/fetch-desktop-fonts.sh

for preset in release debug asan; do
    stage "$preset: configure" cmake --preset "$preset" -DBUILD_TESTING=ON
    stage "$preset: build" cmake --build --preset "$preset" --parallel "$jobs"
    stage "$preset: test" ctest --preset "$preset" --parallel "$jobs"
done

# Keeps tools/benchmark.py working on the release build (about 15 s); it fails only when a program
# does not work, never for a slow figure.
stage "benchmark: smoke run" python3 tools/benchmark.py --quick

# Long use on the release build (about 45 s, as long with 2 cores): the port goes and comes 1,000
# times, the list opened each time and SUBMIT clicked every 25th round. It fails on a failed
# submission, on heap, descriptors, threads or sequencer clients that grow from round 200 on (a leak
# of a few dozen bytes a round shows), or when the program stops working. The resident set's rise is
# printed only: glibc keeps the heap pages it once needed, which alone lifted it by up to 60 kB here.
stage "soak: 1,000 rounds" python3 tools/soak.py

# The .deb from its own build tree (build/package), then installed, run and purged in a fresh Debian
# 12 root (debootstrap'd once into build/install-test/, unpacked anew each run).
stage "packages: install packages" tools/install-deps.sh package
stage "packages: deb" tools/build-deb.sh
stage "packages: install test" python3 tests/install/test_deb_install.py
# In the same kind of root, a normal user with sudo installs the MinGW packages and builds the Windows
# libraries (tools/build-mingw-deps.sh), and one without sudo is stopped with what to run as root.
stage "packages: Windows dependencies as a user" python3 tests/install/test_windows_deps_as_user.py
stage "packages: lintian" python3 tests/install/test_package_lint.py -v LintianTest
# README's tools/run.sh on Debian 13: in a fresh trixie root with this commit cloned into it, up to the
# program's window on a private display; the Debian 12 root that run.sh makes there, its packages
# and the build included (about 5 minutes on a busy 15-core machine). debootstrap's trixie and the
# .debs are kept in build/debian13-run/ (550 MB; a fresh machine downloads 345 MB once).
stage "packages: run.sh on Debian 13" python3 tests/install/test_debian13_run.py

# The 32-bit Windows exe, cross-built with MinGW into build/windows-i686 (from clean: MinGW libpng and
# libjpeg 20 s, the exe 50 s with 8 cores, 78 s with 2), its resources checked, zipped, packed into an
# installer, and the built exe, the zip's unpacked one and the installed one driven under Wine 8 on
# Xvfb (tests/wine, about 70 s).
stage "windows: install packages" tools/install-deps.sh windows package installer
stage "windows: build" env JOBS="$jobs" tools/build-windows.sh
stage "windows: resources" python3 tools/check-exe-resources.py build/windows-i686/Chanmode.exe
stage "windows: zip" tools/build-windows-zip.sh
stage "windows: installer" tools/build-windows-installer.sh
stage "windows: test" tests/wine/run.sh

# Every release file (tools/build-release.sh) signed with a throwaway CA's code-signing certificate
# and unsigned, here and again in a fresh clone on a tmpfs (tools/check-reproducible.sh: another path,
# umask, time zone and locale; the signatures attached with --signatures-from), compared byte for
# byte; the signatures verified; keys that cannot sign and releases of another build refused; the
# signed zip and installer installed, run and removed under Wine. Most of it the clone's build from
# clean (here the .deb's and the exe's trees are reused).
stage "release: signed and reproducible" env JOBS="$jobs" python3 tests/release/test_signed_release.py -v

# Last: what the run left in /tmp, its own files under build/tmp aside.
stage "tmp: nothing left in /tmp" tmp_check_end
