#!/bin/sh
# Runs a command in a D-Bus session of its own, with its own runtime folder: the accessibility bus
# launcher keeps its socket there and removes what it finds, so parallel sessions must not share one;
# the session bus's socket is there too.
set -u
runtime=$(mktemp -d "${TMPDIR:-/tmp}/chanmode-a11y-XXXXXX")
export XDG_RUNTIME_DIR="$runtime"
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS NO_AT_BRIDGE
dbus-run-session --config-file="$(dirname "$0")/../support/session-bus.conf" -- "$@" 2>"$runtime/stderr"
status=$?
# The bus daemons' notes on activation and fd limits are left out; everything else is shown.
grep -v -e '^dbus-daemon\[' -e '^SpiRegistry daemon' "$runtime/stderr" >&2
rm -rf "$runtime"
exit $status
