# A command that leaves a detached process behind: the run ends when the
# command itself has ended, although the detached process still holds the
# pipes; it is left running, the outcome panel says so, and a new run starts
# at once. Stop during a run ends the command's whole tree: a process that
# called setsid, and one detached by a double fork that ignores SIGTERM.
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@"
detach="$(dirname "$KELVANE")/th_detach"
[ -x "$detach" ] || fail "no helper $detach"

# Processes this script must end whatever happens.
cleanup() {
    for f in "$work"/pid*; do
        [ -f "$f" ] && kill -9 "$(cat "$f")" 2>/dev/null || true
    done
    return 0
}
trap cleanup EXIT

start_kelvane "$work"

launcher_running() {
    ps -o comm= --ppid "$KPID" 2>/dev/null | grep -q '^tessaly$'
}

# into_cmdline: a click into the command line, its text selected.
into_cmdline() {
    refocus
    xdotool mousemove --window "$KWIN" 300 37 click 1
    sleep 0.3
    xdotool key ctrl+a
}

# gone PID: no such process, or a zombie that nobody reaped.
gone() {
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || true
    [ -z "$state" ] || [ "$state" = Z ]
}

# 1. The command ends at once; the sleep it left in a session of its own keeps the pipes.
xdotool type --delay 10 "sh -c \"setsid sleep 100 & echo \$! > $work/pid1; echo started\""
xdotool key Return
wait_for_file "$work/pid1" "the command did not run"
for _ in $(seq 1 30); do
    launcher_running || break
    sleep 0.1
done
launcher_running && fail "the run goes on while the detached sleep holds the pipes"
sleep1=$(cat "$work/pid1")
gone "$sleep1" && fail "the detached sleep was not left running"
sleep 0.5
screenshot "$work/left_running.png"

# A new run starts at once.
into_cmdline
xdotool type --delay 10 "sh -c \"echo second > $work/second\""
xdotool key Return
wait_for_file "$work/second" "the next run did not start" 30
kill "$sleep1"

# 2. Stop while the command runs ends the sleep that left the session too.
into_cmdline
xdotool type --delay 10 "sh -c \"setsid sleep 100 & echo \$! > $work/pid2; exec sleep 100\""
xdotool key Return
wait_for_file "$work/pid2" "the second command did not run"
sleep 0.3
xdotool key Escape
for _ in $(seq 1 50); do
    launcher_running || break
    sleep 0.1
done
launcher_running && fail "Stop did not end the run"
gone "$(cat "$work/pid2")" || fail "Stop left the detached sleep running"

# 3. Orphaned by a double fork and deaf to SIGTERM: ended after the grace time.
into_cmdline
xdotool type --delay 10 "$detach --double-fork --ignore-term --stay=100000 --pidfile=$work/pid3 100000"
xdotool key Return
wait_for_file "$work/pid3" "the helper did not run"
sleep 0.3
xdotool key Escape
for _ in $(seq 1 60); do
    launcher_running || break
    sleep 0.1
done
launcher_running && fail "Stop did not end the run with a process that ignores SIGTERM"
gone "$(cat "$work/pid3")" || fail "Stop left the double-forked process running"
screenshot "$work/stopped.png"

exit_cleanly
echo "e2e detached: ok"
