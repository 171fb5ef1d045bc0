#!/usr/bin/env bash
# Builds the capture driver and the probe, boots a fresh 32-bit Wine prefix, and checks what reaches the
# capture log: exact bytes, refused opens, a port that is unplugged between two listings in one process,
# a port unplugged while open, and ports added later into reserved slots. Prints the time a fresh
# prefix takes and the gaps the log shows for sends 100 ms apart.
# Needs: g++-mingw-w64-i686-posix (or gcc-mingw-w64-i686), wine, wine32:i386. No display.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/wine-midi-selftest.XXXXXX")"

export WINEPREFIX="$work/prefix" WINEARCH=win32 WINEDEBUG=-all
# Without this, wineboot would offer to fetch Mono and Gecko, which this test needs neither of.
export WINEDLLOVERRIDES="mscoree,mshtml="

cleanup()
{
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok   $1"; }
fail()
{
    failed=$((failed + 1))
    echo "FAIL $1"
    shift
    [ $# -eq 0 ] || printf '     %s\n' "$@"
}

"$here/build.sh" "$work/bin" >/dev/null

started=$(date +%s%N)
wineboot -i >"$work/wineboot.log" 2>&1
booted=$(date +%s%N)
wineserver -w
settled=$(date +%s%N)
wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d capture /f >/dev/null 2>&1
echo "fresh prefix: wineboot -i $(((booted - started) / 1000000)) ms, until wineserver exits $(((settled - started) / 1000000)) ms"

ports="$work/ports.txt"
log="$work/capture.log"
# Both path forms the driver accepts: a Unix path, and the same place seen through Wine's Z: drive.
export MIDICAPTURE_PORTS="$ports"
export MIDICAPTURE_LOG="Z:${log//\//\\}"

# The test replaces the ports file in one rename, so the driver never reads it half written.
set_ports()
{
    printf '%s' "$1" >"$ports.new"
    mv "$ports.new" "$ports"
}

# The probe's stdout is a Windows text stream: drop the CRs.
probe() { timeout 60 wine "$work/bin/probe.exe" "$@" 2>>"$work/wine.stderr" | tr -d '\r'; }

# Runs the probe with steps that hold at "mark listed / wait changed", lets change_ports alter the
# ports meanwhile, then lets the probe go on. Output goes to $work/out.
probe_with_change()
{
    local change_ports=$1
    shift
    rm -f "$work/listed" "$work/changed"
    probe "$@" >"$work/out" &
    local pid=$!
    for _ in $(seq 1 1000); do
        [ -e "$work/listed" ] && break
        sleep 0.02
    done
    "$change_ports"
    touch "$work/changed"
    wait "$pid"
}

log_without_clock() { cut -d' ' -f2- "$log"; }

expect_same()
{
    local name=$1 expected=$2 actual=$3
    if [ "$expected" == "$actual" ]; then
        pass "$name"
    else
        fail "$name"
        diff <(echo "$expected") <(echo "$actual") | sed 's/^/     /' || true
    fi
}

long_name="A port name much longer than thirty-one characters"
standard_ports="ORVEN4 MIDI
Other Port
Busy Port	refuse-open
$long_name
Say \"hi\"
"

# --- listing, exact bytes, done flag and callbacks --------------------------------------------------
set_ports "$standard_ports"
: >"$log"
out=$(probe list open 0 sysex 0 0 sleep 100 sysex 1 1 short 90 3C 7F close)
standard_listing='numdevs 5
dev 0 "ORVEN4 MIDI" "ORVEN4 MIDI" tech 1
dev 1 "Other Port" "Other Port" tech 1
dev 2 "Busy Port" "Busy Port" tech 1
dev 3 "A port name much longer than th" "A port name much longer than th" tech 1
dev 4 "Say "hi"" "Say "hi"" tech 1'
expect_same "lists every port in order, wide and ANSI names alike, cut at 31 characters" \
"$standard_listing
open 0 0
sysex 0 done
sysex 0 done
short 0
close 0 callbacks 1 2 1" "$out"
expect_same "records open, each SysEx and short message byte for byte, and close" \
'open 0 "ORVEN4 MIDI"
send "ORVEN4 MIDI" F0 42 40 79 7F 5A 00 00 F7
send "ORVEN4 MIDI" F0 42 40 79 7F 5A 01 01 F7
send "ORVEN4 MIDI" 90 3C 7F
close "ORVEN4 MIDI"' "$(log_without_clock)"

# --- refused open, and names that need care in the log ----------------------------------------------
: >"$log"
out=$(probe open 2 open 4 close open 3 close)
expect_same "refuse-open fails with MMSYSERR_ALLOCATED; other ports open" \
'open 2 4
open 4 0
close 0 callbacks 1 0 1
open 3 0
close 0 callbacks 2 0 2' "$out"
expect_same "a refused open is logged as such; quotes in names are escaped" \
'refuse 2 "Busy Port"
open 4 "Say \"hi\""
close "Say \"hi\""
open 3 "A port name much longer than th"
close "A port name much longer than th"' "$(log_without_clock)"

# --- unplugged between two listings of one process ---------------------------------------------------
unplug_orven4() { set_ports "${standard_ports#ORVEN4 MIDI
}"; }
set_ports "$standard_ports"
: >"$log"
probe_with_change unplug_orven4 list mark "$work/listed" wait "$work/changed" list open 0 sysex 2 1 close
expect_same "winmm keeps the count; later ports move up, the last slot has no device" \
"$standard_listing
mark ok
wait ok
numdevs 5
dev 0 \"Other Port\" \"Other Port\" tech 1
dev 1 \"Busy Port\" \"Busy Port\" tech 1
dev 2 \"A port name much longer than th\" \"A port name much longer than th\" tech 1
dev 3 \"Say \"hi\"\" \"Say \"hi\"\" tech 1
dev 4 error 6 6
open 0 0
sysex 0 done
close 0 callbacks 1 1 1" "$(cat "$work/out")"
expect_same "index 0 now opens the port that moved up" \
'open 0 "Other Port"
send "Other Port" F0 42 40 79 7F 5A 02 01 F7
close "Other Port"' "$(log_without_clock)"

# --- unplugged while open ------------------------------------------------------------------------------
set_ports "$standard_ports"
: >"$log"
probe_with_change unplug_orven4 open 0 sysex 0 0 mark "$work/listed" wait "$work/changed" sysex 1 1 close
expect_same "a send to an unplugged port fails with MMSYSERR_NODRIVER and never completes" \
'open 0 0
sysex 0 done
mark ok
wait ok
sysex 6 not-sent
close 0 callbacks 1 1 1' "$(cat "$work/out")"
expect_same "the dropped message is logged apart from sends" \
'open 0 "ORVEN4 MIDI"
send "ORVEN4 MIDI" F0 42 40 79 7F 5A 00 00 F7
drop "ORVEN4 MIDI" F0 42 40 79 7F 5A 01 01 F7
close "ORVEN4 MIDI"' "$(log_without_clock)"

# --- plugged in later, into reserved slots --------------------------------------------------------------
plug_late_port() { set_ports "Late Port
"; }
set_ports ""
: >"$log"
MIDICAPTURE_SLOTS=2 probe_with_change plug_late_port list mark "$work/listed" wait "$work/changed" list open 0 close
expect_same "MIDICAPTURE_SLOTS lets a port appear after the first listing" \
'numdevs 2
dev 0 error 6 6
dev 1 error 6 6
mark ok
wait ok
numdevs 2
dev 0 "Late Port" "Late Port" tech 1
dev 1 error 6 6
open 0 0
close 0 callbacks 1 0 1' "$(cat "$work/out")"

# --- timing: sends 100 ms apart, as the log sees them ----------------------------------------------------
set_ports "$standard_ports"
: >"$log"
steps=(open 0)
for channel in 0 1 2 3 0 1 2 3 0 1 2; do steps+=(sysex "$channel" 0 sleep 100); done
probe "${steps[@]}" close >/dev/null
gaps=$(awk '$2 == "send" { if (last) printf "%.2f\n", ($1 - last) / 1000; last = $1 }' "$log" | sort -n)
echo "gap for Sleep(100) between sends, ms (min median max of $(wc -l <<<"$gaps")):" \
    "$(head -1 <<<"$gaps") $(sed -n "$((($(wc -l <<<"$gaps") + 1) / 2))p" <<<"$gaps") $(tail -1 <<<"$gaps")"
# Loose bounds: a busy CI machine may oversleep, but never by a whole period, and never undersleep.
if awk '$1 < 99.0 || $1 >= 200.0 { bad = 1 } END { exit bad }' <<<"$gaps"; then
    pass "every gap lies in [99, 200) ms"
else
    fail "every gap lies in [99, 200) ms" $gaps
fi

echo "selftest: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
