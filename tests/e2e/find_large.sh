# Find over a large output through the real window, read back over AT-SPI on
# a private bus: 200 MB of coloured compiler lines and rules of 40 "=" with
# a rule of 41 at the end (searched as shown, and slow enough to watch:
# every "=" may begin the rule sought). Find shows its progress in
# the status bar and Esc stops it while the window answers; the next search
# finds the word and puts the caret on it; a word that is not there says so
# in the status bar. Screenshots: the progress, the highlighted match, the
# miss.
set -eu
if [ -z "${KELVANE_A11Y_BUS:-}" ]; then
    export KELVANE_A11Y_BUS=1
    exec dbus-run-session -- sh "$0" "$@"
fi
KELVANE=$1
work=$2
. "$(dirname "$0")/lib.sh"
e2e_begin "$KELVANE" "$work"
start_a11y_bus

# The output, and where the word stands in the shown text (escapes left out,
# a line break one character).
expected=$(/usr/bin/python3 - "$work/big.txt" <<'PY'
import sys
line = ("\x1b[1msrc/unit.cpp:12:\x1b[0m \x1b[35mwarning:\x1b[0m unused variable 'count'\n"
        "\x1b[2m" + "=" * 40 + "\x1b[0m\n")
shown = "src/unit.cpp:12: warning: unused variable 'count'\n" + "=" * 40 + "\n"
n = 200 * 1024 * 1024 // len(line)
with open(sys.argv[1], "w") as f:
    f.write(line * n)
    f.write("the word " + "=" * 41 + " here\n")
print(n * len(shown) + len("the word "))
PY
)
sleep 1
start_kelvane "$work"
run_line "cat $work/big.txt"
wait_run_end "cat"
sleep 2

# status_has TEXT: a status panel reads TEXT (within SECONDS, default 20).
status_has() {
    for _ in $(seq 1 "${2:-40}"); do
        read_tree names 2>/dev/null | grep -qF "$1" && return 0
        sleep 0.5
    done
    return 1
}

# find TEXT: Ctrl+F3 in the standard-output pane, TEXT typed, Return.
find() {
    refocus
    xdotool key ctrl+F3
    wait_window '^検索$'
    xdotool windowfocus --sync "$WIN" 2>/dev/null || xdotool windowfocus "$WIN"
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 20 "$1"
    xdotool key Return
    window_gone '^検索$'
}

refocus
xdotool mousemove --window "$KWIN" 300 200 click 1
xdotool key ctrl+Home
find =========================================
status_has '検索中' 10 || fail "no progress shown: $(read_tree names | grep -v '^push' | tail -n 5)"
screenshot "$work/find_progress.png"
refocus
xdotool key Escape
status_has '検索を中止しました' 10 || fail "Esc did not stop the search"
[ "$(read_tree caret stdout)" = 0 ] || fail "a stopped search moved the caret"
kill -0 "$KPID" || fail "Kelvane ended"

# F3 searches again, to the end: the caret on the word, the match in view.
refocus
xdotool key F3
for _ in $(seq 1 120); do
    [ "$(read_tree caret stdout 2>/dev/null)" = "$expected" ] && break
    sleep 0.5
done
[ "$(read_tree caret stdout)" = "$expected" ] ||
    fail "caret at $(read_tree caret stdout), not on the word at $expected"
sleep 0.5
screenshot "$work/find_found.png"

find notthereatall
status_has '見つかりません:「notthereatall」' 120 || fail "a miss was not shown"
[ "$(read_tree caret stdout)" = "$expected" ] || fail "a miss moved the caret"
screenshot "$work/find_miss.png"
exit_cleanly
