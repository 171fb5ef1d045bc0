# Sourced by the scripts that change the system (apt, dpkg, /etc): `as_root COMMAND...` runs it as
# root, through sudo for a normal user. Without sudo it stops before anything has changed and says
# what to run as root instead, since sudo's absence would only show as "command not found".
# It takes the sourcing script's command line for that message, so source it before any `shift`.
as_root_script=("$(realpath "$0")" "$@")

as_root() {
    if [[ $(id -u) -eq 0 ]]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        local name
        name=$(basename "${as_root_script[0]}" .sh)
        {
            echo "$name: \`$*\` needs root, and sudo is not installed. Run this as root (su -):"
            printf '    %s\n' "$(printf '%q ' "${as_root_script[@]}" | sed 's/ $//')"
            echo "or have root install sudo and add you to its group (apt-get install sudo; adduser $(id -un) sudo)."
        } >&2
        exit 1
    fi
}
