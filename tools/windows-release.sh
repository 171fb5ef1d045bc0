# Sourced, with $repo set, by the scripts that make the Windows release files (build-windows.sh,
# build-windows-zip.sh, build-windows-installer.sh). Two builds of one commit then give the same
# bytes, whichever clone, user, umask, time zone or locale they run in.

# The commit's time as SOURCE_DATE_EPOCH: ld and strip write it as the exe's PE time stamp, GCC as
# __DATE__ and __TIME__.
source "$repo/tools/release-env.sh"

windows_version() {
    local version
    version=$(sed -n 's/^project(Chanmode VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
    [[ -n $version ]] || { echo "no version in CMakeLists.txt's project()" >&2; return 1; }
    echo "$version"
}

# The exe that ships, into the file $1: the build tree's, stripped. The build keeps its debug
# information; a user needs none of it.
shipped_exe() {
    i686-w64-mingw32-strip -o "$1" "$repo/build/windows-i686/Chanmode.exe"
}

# What ships, into the folder $1: the exe (the file $2, signed perhaps; without one, shipped_exe's)
# and, as CRLF .txt files that Notepad on any Windows opens with a double-click, the licence, the
# readme and the notices of the libraries linked into the exe; all with the commit's time.
stage_windows_files() {
    local dir=$1 exe=${2:-}
    if [[ -n $exe ]]; then
        cp "$exe" "$dir/Chanmode.exe"
    else
        shipped_exe "$dir/Chanmode.exe"
    fi
    sed 's/$/\r/' "$repo/LICENSE" >"$dir/LICENSE.txt"
    sed 's/$/\r/' "$repo/packaging/windows/README.txt" >"$dir/README.txt"
    sed 's/$/\r/' "$repo/packaging/windows/THIRD-PARTY-NOTICES.txt" >"$dir/THIRD-PARTY-NOTICES.txt"
    chmod 0755 "$dir/Chanmode.exe"
    chmod 0644 "$dir"/*.txt
    if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
        touch -d "@$SOURCE_DATE_EPOCH" "$dir"/*
    fi
}
