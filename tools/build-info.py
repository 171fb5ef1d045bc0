#!/usr/bin/env python3
"""What a release was built with, as Debian's .buildinfo says it: the Debian release and the exact
version of every installed package that the release scripts run or compile against, with all that
those depend on.

    tools/build-info.py write FILE [MINGW_DEPS_STAMP]   (tools/build-release.sh, beside SHA256SUMS)
    tools/build-info.py check FILE                       (a warning for each package that differs here)

The release files are the same bytes only where these are the same versions (docs/releases.md), so a
rebuild that differs is first checked against this list. The file holds nothing of the time, path or
machine of the build, so it is itself reproducible.
"""

import os
import re
import subprocess
import sys

# What tools/build-release.sh runs or builds against: the Linux build (tools/install-deps.sh build), the
# .deb's packing, the MinGW cross-build, the zip, the installer and its signing. Their dependencies
# are added, as a compiler is nothing without its binutils and C library.
ROOTS = """g++ cmake make pkg-config patch juce-modules-source
    libasound2-dev libfreetype-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
    libjpeg-dev libpng-dev zlib1g-dev
    dpkg-dev file zip unzip git python3
    g++-mingw-w64-i686-posix libz-mingw-w64-dev
    wixl msitools osslsigncode openssl""".split()

FORMAT = "1.0 (Chanmode)"


def installed():
    """{name: (name[:arch], version, [dependency alternatives])} of every installed package, also under
    each virtual name it provides."""
    out = subprocess.run(["dpkg-query", "-W", "-f",
                          "${db:Status-Abbrev}\t${Package}\t${Architecture}\t${Version}\t"
                          "${Pre-Depends}, ${Depends}\t${Provides}\n"],
                         capture_output=True, text=True, check=True).stdout
    native = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                            check=True).stdout.strip()
    packages, provided = {}, {}
    for line in out.splitlines():
        status, name, arch, version, depends, provides = line.split("\t")
        if not status.startswith("ii"):
            continue
        # The build's own architecture and arch-all packages; another's (wine32's i386) it never runs.
        if arch not in (native, "all"):
            continue
        alternatives = [[re.split(r"[\s:(]", choice.strip(), maxsplit=1)[0] for choice in group.split("|")]
                        for group in depends.split(",") if group.strip()]
        packages[name] = (name, version, alternatives)
        for virtual in provides.split(","):
            if virtual.strip():
                provided.setdefault(re.split(r"[\s(]", virtual.strip(), maxsplit=1)[0], name)
    return packages, provided


def used_packages():
    """{name: version} of the roots and everything they depend on, as installed here."""
    packages, provided = installed()
    # One missing is missing from the list, and a check names it as not installed here.
    found, todo = {}, list(ROOTS)
    while todo:
        name = todo.pop()
        name = name if name in packages else provided.get(name)
        if name is None or name in found:
            continue
        _, version, alternatives = packages[name]
        found[name] = version
        for group in alternatives:
            # Of "a | b", the first one installed.
            todo.extend(next(([c] for c in group if c in packages or c in provided), []))
    return found


def os_release():
    with open("/etc/os-release") as f:
        fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    return {key: value.strip('"') for key, value in fields.items()}


def write(path, stamp=None):
    release = os_release()
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True, check=True).stdout.strip()
    lines = [f"Format: {FORMAT}",
             f"Build-Origin: {release.get('NAME', '?')}",
             f"Build-Release: {release.get('VERSION_ID', '?')} ({release.get('VERSION_CODENAME', '?')})",
             f"Build-Architecture: {arch}"]
    if stamp and os.path.exists(stamp):
        # tools/build-mingw-deps.sh's stamp: the source packages of the Windows build's libpng and libjpeg.
        with open(stamp) as f:
            sources = [line.strip() for line in f if re.match(r"^[a-z0-9.+-]+_\S+$", line.strip())]
        lines.append("Built-From-Sources:")
        lines.extend(f" {name} (= {version})," for name, version in (s.split("_", 1) for s in sources))
        lines[-1] = lines[-1].rstrip(",")
    lines.append("Installed-Build-Depends:")
    used = used_packages()
    lines.extend(f" {name} (= {used[name]})," for name in sorted(used))
    lines[-1] = lines[-1].rstrip(",")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def read(path):
    """{field: value} of the file, and {name: version} of its Installed-Build-Depends."""
    fields, field = {}, None
    with open(path) as f:
        for line in f:
            if line.startswith(" ") and field:
                fields[field] += line
            elif ":" in line:
                field, value = line.split(":", 1)
                fields[field] = value.strip() + "\n"
    versions = dict(re.findall(r"([a-z0-9.+-]+) \(= ([^)]+)\)", fields.get("Installed-Build-Depends", "")))
    return {k: v.strip() for k, v in fields.items()}, versions


def check(path):
    """Prints a warning for each package whose version here is not the release's; returns how many."""
    fields, theirs = read(path)
    ours = used_packages()
    here = os_release()
    warnings = []
    release_here = f"{here.get('VERSION_ID', '?')} ({here.get('VERSION_CODENAME', '?')})"
    if fields.get("Build-Release") != release_here:
        warnings.append(f"Debian {release_here} here, the release was built on {fields.get('Build-Release')}")
    for name in sorted(set(theirs) | set(ours)):
        if theirs.get(name) != ours.get(name):
            warnings.append(f"{name} {ours.get(name, 'not installed')} here, the release was built with "
                            f"{theirs.get(name, 'none')}")
    for warning in warnings:
        print(f"build-info: warning: {warning}", file=sys.stderr)
    if warnings:
        print(f"build-info: warning: {len(warnings)} differences from {path}: files built here may differ "
              "from the release's", file=sys.stderr)
    return len(warnings)


def main(argv):
    if len(argv) >= 3 and argv[1] == "write" and len(argv) <= 4:
        write(argv[2], argv[3] if len(argv) == 4 else None)
        return 0
    if len(argv) == 3 and argv[1] == "check":
        check(argv[2])
        return 0
    print("usage: build-info.py write FILE [MINGW_DEPS_STAMP] | check FILE", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
