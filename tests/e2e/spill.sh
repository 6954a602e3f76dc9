# Output past what memory keeps, through the real window: Kelvane runs under
# a limit on its address space with a small memory limit for its panes
# (KELVANE_SPILL_BYTES), and a command writes a few hundred MB of
# compiler-like lines. All of it is collected (no box), the line count is
# right, Ctrl+End shows the last line, find reaches a word near the end, tag
# jump opens the message on the last line, saving writes every byte, no
# temporary file can be seen, the peak RSS stays far below the output, and
# typing into the pane says why it cannot be edited, and copying all of it
# why it cannot be copied.
# SPILL_SIZE, SPILL_MEMORY (empty: Kelvane's own limit), SPILL_PEAK_KB and
# SPILL_WAIT (tenths of a second) run the same with other figures; 6 GB:
# SPILL_SIZE=6000000000 SPILL_MEMORY= SPILL_PEAK_KB=1048576 SPILL_WAIT=6000
# SPILL_ADDRESS_KB=3000000.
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
sleep 1

size=${SPILL_SIZE:-300000000}
memory=${SPILL_MEMORY-67108864}
peak_kb=${SPILL_PEAK_KB:-400000}
wait_steps=${SPILL_WAIT:-300}
# Address space (kB): enough for the program, far less than it would need
# to keep the output in memory.
address_kb=${SPILL_ADDRESS_KB:-1500000}
cat >"$work/out.sh" <<'SCRIPT'
yes 'src/unit.c:12: warning: a line of a compiler message of a typical length' | head -c "$1"
echo
echo 'the word zebraneedle here'
echo 'src/last.c:77: error: the last message'
SCRIPT
mkdir -p "$work/src"
: >"$work/src/last.c"
lines=$(sh "$work/out.sh" "$size" | wc -l)
bytes=$(sh "$work/out.sh" "$size" | wc -c)
editor="$work/editor.sh"
cat >"$editor" <<'SCRIPT'
#!/bin/sh
for a in "$@"; do printf '%s\n' "$a"; done >"$0.tmp"
mv "$0.tmp" "$0.args"
SCRIPT
chmod +x "$editor"

mkdir "$work/tmp"
export TMPDIR="$work/tmp"
if [ -n "$memory" ]; then export KELVANE_SPILL_BYTES="$memory"; fi
ulimit -v "$address_kb"
cd "$work"
start_kelvane "$work"

set_editor "$editor \$F \$L" "$work/spill_editor.png"
sleep 0.5

started=$(date +%s.%N)
run_line "sh $work/out.sh $size"
for _ in $(seq 1 "$wait_steps"); do
    pgrep -P "$KPID" >/dev/null || break
    sleep 0.1
done
pgrep -P "$KPID" >/dev/null && fail "the command did not end"
if xdotool search --pid "$KPID" --onlyvisible --name '^Kelvane$' 2>/dev/null | grep -qv "^$KWIN\$"; then
    screenshot "$work/spill_box.png"
    fail "a box after the run (see spill_box.png)"
fi

lines_shown() {
    read_tree names | grep -P '^label\tstdout [0-9,.]+ lines' | head -n 1 | cut -f2 |
        sed 's/ lines.*//; s/[^0-9]//g'
}
for _ in $(seq 1 "$wait_steps"); do
    [ "$(lines_shown)" = "$lines" ] && break
    sleep 0.2
done
[ "$(lines_shown)" = "$lines" ] || fail "the status bar says $(lines_shown) lines, wc -l $lines"
echo "collected and counted in $(echo "$(date +%s.%N) - $started" | bc) s"
# (Qt keeps its runtime folder there when XDG_RUNTIME_DIR is not set.)
left=$(ls -A "$work/tmp" | grep -v '^runtime-') || true
[ -z "$left" ] || fail "files in the temporary folder: $left"

refocus
xdotool mousemove --window "$KWIN" 300 120 click 1
xdotool key ctrl+End
sleep 1
screenshot "$work/spill_end.png"
# The message on the last line, as tag jump reads it.
xdotool key Up
sleep 0.3
xdotool key F10
sleep 1
screenshot "$work/spill_jump.png"
wait_for_text "$editor.args" "$work/src/last.c"
[ "$(cat "$editor.args")" = "$(printf '%s\n%s' "$work/src/last.c" 77)" ] ||
    fail "editor got: $(cat "$editor.args")"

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
xdotool key ctrl+Home
find zebraneedle
expected=$((size + 1 + 9))
# The accessible caret is an int: past 2 GiB only the step below tells.
if [ "$expected" -lt 2147483647 ]; then
    for _ in $(seq 1 "$wait_steps"); do
        [ "$(read_tree caret stdout 2>/dev/null)" = "$expected" ] && break
        sleep 0.5
    done
    [ "$(read_tree caret stdout)" = "$expected" ] ||
        fail "caret at $(read_tree caret stdout), not on the word at $expected"
else
    sleep 1 # a long search shows its progress from half a second on
    for _ in $(seq 1 "$wait_steps"); do
        read_tree names 2>/dev/null | grep -q '検索中' || break
        sleep 0.5
    done
fi
sleep 0.5
screenshot "$work/spill_found.png"
# The next message after the word found is the last one.
rm -f "$editor.args"
refocus
xdotool key F8
wait_for_text "$editor.args" "$work/src/last.c"
[ "$(cat "$editor.args")" = "$(printf '%s\n%s' "$work/src/last.c" 77)" ] ||
    fail "after the word found, the next message is $(cat "$editor.args")"

# File, Save, the name typed and taken; no second Return (the window is busy
# saving while the dialog may still be seen, and a Return would reach the pane).
file_menu s
wait_window '実行結果の保存'
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 10 "$work/saved.txt"
sleep 0.3
xdotool key Return
wait_for_file "$work/saved.txt" "no file saved.txt" $((wait_steps * 2))
sleep 1
# Standard output's part, then the LF that ends it.
[ "$(stat -c %s "$work/saved.txt")" -ge "$bytes" ] || fail "only $(stat -c %s "$work/saved.txt") bytes saved"
sh "$work/out.sh" "$size" | cmp -n "$bytes" - "$work/saved.txt" ||
    fail "the saved bytes are not what the command wrote"
rm -f "$work/saved.txt"

peak=$(awk '/^VmHWM/ {print $2}' "/proc/$KPID/status")
echo "peak RSS ${peak} kB for $size bytes of output"
[ "$peak" -lt "$peak_kb" ] || fail "peak RSS $peak kB"

# Typing into the pane would make a document of all of it: a box says why not.
refocus
xdotool mousemove --window "$KWIN" 300 120 click 1
xdotool type x
wait_for_box
screenshot "$work/spill_no_edit.png"
xdotool windowfocus --sync "$BOX" 2>/dev/null || true
xdotool key Return
sleep 0.5
# Copying all of it would hold it twice over in memory: a box says why not,
# and the program goes on.
refocus
xdotool mousemove --window "$KWIN" 300 120 click 1
xdotool key ctrl+a ctrl+c
wait_for_box
screenshot "$work/spill_no_copy.png"
xdotool windowfocus --sync "$BOX" 2>/dev/null || true
xdotool key Return
sleep 0.5
kill -0 "$KPID" 2>/dev/null || fail "Kelvane ended after the copy"
exit_cleanly
echo "e2e spill: ok"
