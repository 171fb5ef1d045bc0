# Sourced by the scripts that make release files, so that one commit gives the same bytes whoever
# builds it, wherever and whenever: fixed modes, time zone and locale, and the commit's time as
# SOURCE_DATE_EPOCH (a value already exported wins). Needs $repo, the checkout.
umask 022
export TZ=UTC LC_ALL=C.UTF-8
# GCC stops on an empty SOURCE_DATE_EPOCH, so it is exported only with a value.
if [[ -z ${SOURCE_DATE_EPOCH:-} ]] && commit_time=$(git -C "$repo" log -1 --format=%ct 2>/dev/null) &&
    [[ -n $commit_time ]]; then
    export SOURCE_DATE_EPOCH=$commit_time
fi

# Removes a build tree first configured under another SOURCE_DATE_EPOCH (cmake/SourceDateEpoch.cmake
# records it): nothing in it would be rebuilt for the new value.
fresh_build_tree() {
    local tree=$1 recorded
    [[ -d $tree ]] || return 0
    recorded=$(sed -n 's/^CHANMODE_TREE_SOURCE_DATE_EPOCH:INTERNAL=//p' "$tree/CMakeCache.txt" 2>/dev/null || true)
    if [[ ! -f $tree/CMakeCache.txt || $recorded != "${SOURCE_DATE_EPOCH:-}" ]]; then
        echo "removing $tree: made with SOURCE_DATE_EPOCH '${recorded}', not '${SOURCE_DATE_EPOCH:-}'"
        rm -rf "$tree"
    fi
}
