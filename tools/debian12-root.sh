#!/usr/bin/env bash
# Chanmode is built and tested on Debian 12 (bookworm, amd64): its release files depend on Debian 12's
# exact packages, and a later Debian's JUCE (8 in Debian 13) is one that our patches and MinGW cannot
# use. On a later Debian, tools/run.sh and tools/test.sh run themselves in a Debian 12 root instead:
#   tools/debian12-root.sh where       "here" on Debian 12 amd64, "root" on a later Debian amd64;
#                                      on anything else it says what is supported and fails
#   tools/debian12-root.sh run CMD...  runs CMD in this tree, inside the Debian 12 root, as the user
#                                      who calls it (through sudo when not root)
# The root is made once with debootstrap (minbase, about 35 MB downloaded) and kept in
# /var/cache/chanmode/debian12; `sudo rm -rf --one-file-system /var/cache/chanmode` removes it.
# CHANMODE_DEB_CACHE=DIR keeps the .debs that debootstrap and apt in the root download in DIR (CI).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$repo/tools/lib/as-root.sh"
cache=/var/cache/chanmode
root=$cache/debian12

stop() {
    echo "debian12-root: $*" >&2
    exit 1
}

where() {
    local ID="" VERSION_ID="" PRETTY_NAME="" arch
    [[ -r /etc/os-release ]] && . /etc/os-release
    arch=$(dpkg --print-architecture 2>/dev/null || uname -m)
    local this="${PRETTY_NAME:-this system} ($arch)"
    local supported="Chanmode builds on Debian 12 (bookworm) amd64, and on a later Debian amd64 in a Debian 12 root
that tools/run.sh and tools/test.sh make; this is $this."
    [[ $ID == debian && $arch == amd64 ]] || stop "$supported"
    # Debian testing and unstable carry no VERSION_ID.
    if [[ -z $VERSION_ID ]]; then
        echo root
    elif [[ $VERSION_ID =~ ^[0-9]+$ && $VERSION_ID -eq 12 ]]; then
        echo here
    elif [[ $VERSION_ID =~ ^[0-9]+$ && $VERSION_ID -gt 12 ]]; then
        echo root
    else
        stop "$supported"
    fi
}

# "URI suite" lines for Debian 12 from the Debian archives this machine's apt uses: each suite's
# codename swapped for bookworm, keeping -updates and -security, as a Debian 12 system has them.
bookworm_sources() {
    apt-get indextargets --format '$(REPO_URI) $(RELEASE)' "Created-By: Packages" "Origin: Debian" |
        awk '{ n = split($2, part, "-"); s = (n == 1) ? "" : "-" part[2] }
             s == "" || s == "-updates" || s == "-security" { print $1, "bookworm" s }' | sort -u
}

# The mount namespace ends with the command, and its mounts with it: nothing stays mounted on the
# host, whatever happens to the command. The root is bound on itself so that `/` inside is a mount
# point, as on a real system (the tests' `unshare -m` needs one).
enter() {
    local target=$1 as=$2
    shift 2
    local q=() mounts
    printf -v mounts 'mount --bind %q %q' "$target" "$target"
    mounts+=" && mount -t proc proc $(printf %q "$target/proc")"
    mounts+=" && mount --rbind /sys $(printf %q "$target/sys") && mount --rbind /dev $(printf %q "$target/dev")"
    mounts+=" && mount --rbind /tmp $(printf %q "$target/tmp")"
    mounts+=" && mkdir -p $(printf %q "$target$repo") && mount --bind $(printf %q "$repo") $(printf %q "$target$repo")"
    if [[ -n ${xauthority:-} ]]; then
        mounts+=" && mount --bind $(printf %q "$xauthority") $(printf %q "$target/run/chanmode/Xauthority")"
    fi
    if [[ -n ${CHANMODE_DEB_CACHE:-} ]]; then
        mkdir -p "$CHANMODE_DEB_CACHE/apt/partial"
        mounts+=" && mount --bind $(printf %q "$CHANMODE_DEB_CACHE/apt") $(printf %q "$target/var/cache/apt/archives")"
    fi
    local user=()
    [[ -z $as ]] || user=(setpriv --reuid="${as%:*}" --regid="${as#*:}" --init-groups)
    q=(chroot "$target" /usr/bin/env -i "${variables[@]}" "${user[@]}" /bin/sh -c 'cd "$0" && exec "$@"' "$repo" "$@")
    unshare --mount --propagation private sh -c "$mounts && exec $(printf '%q ' "${q[@]}")"
}

make_root() {
    "$repo/tools/install-deps.sh" root
    local mirror
    mirror=$(bookworm_sources | awk '$2 == "bookworm" { print $1; exit }')
    [[ -n $mirror ]] || stop "this machine's apt sources name no Debian archive to take Debian 12 from"
    echo "debian12-root: making a Debian 12 root in $root (once) from $mirror" >&2
    local work
    work=$(mktemp -d "$cache/debian12.new.XXXXXX")
    # The root's own /, which a user's build must enter.
    chmod 0755 "$work"
    # shellcheck disable=SC2064
    trap "rm -rf --one-file-system '$work'" EXIT
    local debs=()
    if [[ -n ${CHANMODE_DEB_CACHE:-} ]]; then
        mkdir -p "$CHANMODE_DEB_CACHE/debootstrap"
        debs=(--cache-dir="$CHANMODE_DEB_CACHE/debootstrap")
    fi
    unshare --mount --propagation private \
        debootstrap --variant=minbase "${debs[@]}" bookworm "$work" "$mirror" >/dev/null
    bookworm_sources | awk '{ print "deb", $1, $2, "main" }' >"$work/etc/apt/sources.list"
    # Where the user's X authority file is mounted.
    mkdir -p "$work/run/chanmode" && touch "$work/run/chanmode/Xauthority"
    [[ -n ${CHANMODE_DEB_CACHE:-} ]] ||
        echo 'APT::Keep-Downloaded-Packages "false";' >"$work/etc/apt/apt.conf.d/10chanmode-no-debs"
    # Its own, for enter: the caller's variables are for the command that follows.
    local variables=(PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive)
    copy_resolv_conf "$work"
    # A user's build runs its own apt calls through sudo, as on Debian 12.
    enter "$work" "" sh -c 'apt-get update -q && apt-get install -y -q --no-install-recommends sudo' >/dev/null
    mv "$work" "$root"
    trap - EXIT
}

copy_resolv_conf() {
    # Replaced, not written through: a link in the root may point anywhere on the host.
    rm -f "$1/etc/resolv.conf"
    cp -L /etc/resolv.conf "$1/etc/resolv.conf"
}

add_user() {
    local uid=$1 gid=$2 name=$3
    if ! chroot "$root" getent passwd "$uid" >/dev/null; then
        chroot "$root" getent group "$gid" >/dev/null || chroot "$root" groupadd -g "$gid" "$name"
        chroot "$root" useradd -u "$uid" -g "$gid" -m -s /bin/bash "$name"
    fi
    # The user could become root through sudo on the host already.
    echo "$name ALL=(ALL:ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/chanmode-$name"
    chmod 0440 "$root/etc/sudoers.d/chanmode-$name"
}

run() {
    [[ $# -gt 0 ]] || stop "usage: $0 run COMMAND..."
    # What the scripts and the program read from the environment, and the user's display.
    variables=(PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin LANG=C.UTF-8)
    local name value
    while IFS='=' read -r name value; do
        case $name in
            DISPLAY | TERM | JOBS | SOURCE_DATE_EPOCH | CHANMODE_*) variables+=("$name=$value") ;;
        esac
    done < <(env)
    xauthority=${XAUTHORITY:-$HOME/.Xauthority}
    [[ -f $xauthority ]] || xauthority=""
    if [[ $(id -u) -ne 0 ]]; then
        as_root "$repo/tools/debian12-root.sh" run-as "$(id -u):$(id -g)" "$(id -un)" "$xauthority" "${variables[@]}" -- "$@"
        exit
    fi
    start "" "$@"
}

start() {
    local as=$1
    shift
    mkdir -p "$cache"
    # One at a time makes the root and adds users; entering it needs no lock.
    exec 9>"$cache/lock"
    flock 9
    [[ -d $root ]] || make_root
    local home=/root
    if [[ -n $as ]]; then
        add_user "${as%:*}" "${as#*:}" "$user_name"
        home=$(chroot "$root" getent passwd "${as%:*}" | cut -d: -f6)
    fi
    copy_resolv_conf "$root"
    exec 9>&-
    variables+=("HOME=$home")
    [[ -z $xauthority ]] || variables+=(XAUTHORITY=/run/chanmode/Xauthority)
    enter "$root" "$as" "$@"
}

case ${1:-} in
    where) where ;;
    run)
        shift
        run "$@" ;;
    run-as)
        # The second half of run, as root through sudo: uid:gid, name, X authority file, variables.
        [[ $(id -u) -eq 0 ]] || stop "run-as is for run itself"
        as=$2 user_name=$3 xauthority=$4
        shift 4
        variables=()
        while [[ $1 != -- ]]; do
            variables+=("$1")
            shift
        done
        shift
        # sudo dropped them; CHANMODE_DEB_CACHE among them is read here too.
        export "${variables[@]}"
        start "$as" "$@" ;;
    *)
        echo "usage: $0 where | run COMMAND..." >&2
        exit 2 ;;
esac
