# Escape pressed right after F5 ends the run that F5 asked for, also while
# its process is still being started: `xdotool key F5 Escape`, many times in
# a row with a command that writes without end. Each time the run must end
# and the command must not keep running.
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@"

start_kelvane "$work"

# launcher_running: whether Kelvane still has a launcher, i.e. a run goes on.
launcher_running() {
    ps -o comm= --ppid "$KPID" 2>/dev/null | grep -q '^tessaly$'
}

# wait_run_seen: waits up to 2 s for a sign that the run F5 asked for has
# begun: its launcher or the pid its command wrote. A run stopped so early that
# both came and went between two looks is over all the same.
wait_run_seen() {
    for _ in $(seq 1 100); do
        launcher_running && return 0
        [ -f "$work/pid" ] && return 0
        sleep 0.02
    done
}

# wait_run_over WHAT: waits up to 5 s for the run to end; on failure ends the
# command by the pid it wrote, so nothing is left behind.
wait_run_over() {
    wait_run_seen
    for _ in $(seq 1 50); do
        launcher_running || return 0
        sleep 0.1
    done
    [ -f "$work/pid" ] && kill "$(cat "$work/pid")" 2>/dev/null
    fail "$1: the run still goes on"
}

# The command line, run once with Enter and stopped; F5 runs it again.
xdotool type --delay 10 "sh -c \"echo \$\$ > $work/pid; exec yes kelvane\""
xdotool key Return
wait_for_file "$work/pid" "the first run did not start"
xdotool key Escape
wait_run_over "the first run"

for try in $(seq 1 20); do
    rm -f "$work/pid"
    xdotool key --delay 0 F5 Escape
    wait_run_over "try $try"
    # When the command had written its pid, it is gone (a zombie nobody
    # reaped is no longer running). A stop that came between the shell's
    # opening the file and its writing leaves the file empty.
    pid=$(cat "$work/pid" 2>/dev/null) || true
    if [ -n "$pid" ]; then
        state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) || true
        [ -z "$state" ] || [ "$state" = Z ] || { kill "$pid" || true; fail "try $try: yes ($pid) still runs"; }
    fi
done
screenshot "$work/stopped.png"
kill -0 "$KPID" 2>/dev/null || fail "Kelvane ended: $(tail -n 5 "$work/kelvane.log")"
exit_cleanly
echo "e2e stop at once: ok"
