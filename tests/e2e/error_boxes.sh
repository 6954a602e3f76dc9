# A failure of a menu command is shown in an error box by the command itself,
# and the window stays usable: with an editor that cannot start, F10 on a
# compiler message brings up the box, Return closes it, a next command runs,
# and the program ends cleanly.
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@"

# The visible Kelvane windows titled like the main window (an error box has
# the program's name as its caption too).
kelvane_windows() {
    xdotool search --all --pid "$KPID" --onlyvisible --name '^Kelvane$' 2>/dev/null | wc -l
}

# wait_windows N: waits up to 10 s until N such windows are visible.
wait_windows() {
    for _ in $(seq 1 100); do
        [ "$(kelvane_windows)" -eq "$1" ] && return 0
        sleep 0.1
    done
    fail "expected $1 windows titled Kelvane, saw $(kelvane_windows)"
}

cd "$work"
start_kelvane "$work"
wait_windows 1

set_editor "$work/no-such-editor \$F \$L"
window_gone 'タグジャンプエディタ設定'

refocus
xdotool type --delay 20 "echo bad.c:3: error: x"
xdotool key Return
sleep 1.5
xdotool key ctrl+Home
xdotool key F10
wait_windows 2
sleep 0.5
screenshot "$work/error_box.png"
xdotool key Return
wait_windows 1

# The window goes on working after the box: a click into the command line,
# a new command there.
refocus
xdotool mousemove --window "$KWIN" 300 37 click 1
sleep 0.3
xdotool key ctrl+a
xdotool type --delay 20 "touch after-box"
xdotool key Return
wait_for_file "$work/after-box" "the command after the box did not run"
screenshot "$work/after_box.png"

exit_cleanly
echo "e2e error boxes: ok"
