# Sourced by tools/test.sh: its temporary files under build/tmp, removed when it ends, and a check that
# it left nothing in /tmp. Everything the stages run honours TMPDIR: GCC and binutils (dlltool leaves
# two empty cc* files per call), Python's tempfile, mktemp, and Debian's Wine, which makes its server's
# folder (wine-XXXXXX) there and never removes it.
tmp_check_start() {
    export TMPDIR="$PWD/build/tmp"
    # --one-file-system: a tmpfs that a killed check-reproducible.sh left mounted there stays.
    rm -rf --one-file-system "$TMPDIR"
    mkdir -p "$TMPDIR"
    tmp_before=$(tmp_entries)
    trap 'rm -rf --one-file-system "$TMPDIR"' EXIT
}

# This user's entries of /tmp; other users' files are not the run's.
tmp_entries() {
    find /tmp -mindepth 1 -maxdepth 1 -user "$(id -u)" -printf '%f\n' | LC_ALL=C sort
}

# The entries new since tmp_check_start that the run made, or may have made.
tmp_left() {
    local name pid
    LC_ALL=C comm -13 <(printf '%s\n' "$tmp_before") <(tmp_entries) | while read -r name; do
        case $name in
            # The sockets' folder that the first X server makes and every later one shares, as on any
            # desktop; a server removes its own socket in it when it ends.
            .X11-unix) continue ;;
            # Another X server's lock, while it runs: this run's servers all carry its TMPDIR.
            .X*-lock)
                pid=$(tr -d ' \n' <"/tmp/$name" 2>/dev/null || true)
                if [[ $pid =~ ^[0-9]+$ && -r /proc/$pid/environ ]] &&
                    ! tr '\0' '\n' <"/proc/$pid/environ" | grep -qxF "TMPDIR=$TMPDIR"; then
                    continue
                fi ;;
        esac
        echo "$name"
    done
}

tmp_check_end() {
    local left
    left=$(tmp_left)
    [[ -z $left ]] && return 0
    echo "test.sh: new in /tmp since the run started (other programs of this user may have made some):" >&2
    sed 's|^|    /tmp/|' <<<"$left" >&2
    return 1
}
