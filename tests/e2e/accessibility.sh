# The window as assistive technology reads it, over AT-SPI on a private
# session and accessibility bus (nothing of the caller's session is used):
# - the controls' names: command line, mode button, 実行, both panes (role
#   text), the count panels read with their stream ("stdout 14 bytes");
# - a pane's text after a run, and its caret after a key;
# - output that streams in is announced as a few text insertions, not one per
#   piece, and a key in the pane as a caret move;
# - the keys: Ctrl+L to the command line, F6 round the panes, Tab to 実行,
#   whose focus shows (screenshots of a focused pane and a focused 実行);
#   Ctrl+M switches the mode, F1 opens the help.
set -eu
if [ -z "${KELVANE_A11Y_BUS:-}" ]; then
    export KELVANE_A11Y_BUS=1
    exec dbus-run-session -- sh "$0" "$@"
fi
KELVANE=$1
work=$2
. "$(dirname "$0")/lib.sh"
e2e_begin "$KELVANE" "$work"
# focused_is WANT: the focused object (role, tab, name) is WANT.
focused_is() {
    focused=$(read_tree focused)
    printf '%s\n' "$focused" | grep -qF "$1"
}
start_a11y_bus
sleep 1

start_kelvane "$work"

# run_keys LINE: Ctrl+L, the line typed over the old one, Enter.
run_keys() {
    refocus
    xdotool key ctrl+l
    xdotool type --delay 5 "$1"
    xdotool key Return
}

read_tree names >"$work/names-before.txt" || fail "the tree cannot be read"
for want in 'text	コマンドライン' 'push button	実行' 'text	stdout	標準出力' \
    'text	stderr	標準エラー' 'push button	コマンドモード'; do
    grep -qF "$want" "$work/names-before.txt" ||
        fail "no \"$want\" in the tree: $(cat "$work/names-before.txt")"
done

run_keys 'printf "alpha beta\nsecond line\n"'
for _ in $(seq 1 50); do
    read_tree text stdout >"$work/stdout.txt" 2>/dev/null || true
    grep -q 'second line' "$work/stdout.txt" && break
    sleep 0.2
done
[ "$(cat "$work/stdout.txt")" = "$(printf 'alpha beta\nsecond line\n')" ] ||
    fail "stdout read over AT-SPI: $(cat "$work/stdout.txt")"
read_tree names >"$work/names-after.txt"
grep -qF 'label	stdout 23 bytes' "$work/names-after.txt" ||
    fail "the byte count is not read with its stream: $(cat "$work/names-after.txt")"
grep -qF 'label	stdout 2 lines' "$work/names-after.txt" ||
    fail "the line count is not read with its stream"
focused_is 'text	stdout' || fail "stdout is not focused after the run"
screenshot "$work/focused-pane.png"

# A key in the pane moves the caret: read back, and announced.
read_tree events 2 xdotool key Down >"$work/caret-events.txt"
[ "$(read_tree caret stdout)" = 11 ] || fail "caret after Down: $(read_tree caret stdout)"
grep -qP '^object:text-caret-moved\tstdout\t11\t' "$work/caret-events.txt" ||
    fail "no caret move announced: $(cat "$work/caret-events.txt")"

# F6 goes to stderr, Ctrl+L to the command line, Tab on to 実行.
refocus
xdotool key F6
sleep 0.3
focused_is 'text	stderr' || fail "F6 did not focus stderr"
xdotool key ctrl+l Tab
sleep 0.3
focused_is 'push button	実行' || fail "Tab from the command line is not on 実行"
screenshot "$work/focused-run-button.png"

# Ctrl+M switches the mode (edit mode after a run without an active
# command): the button shown is named by the new one, and back.
refocus
read_tree names | grep -qF 'push button	編集モード' || fail "not in edit mode after the run"
xdotool key ctrl+m
sleep 0.3
read_tree names | grep -qF 'push button	コマンドモード' || fail "Ctrl+M did not switch to command mode"
xdotool key ctrl+m
sleep 0.3
read_tree names | grep -qF 'push button	編集モード' || fail "Ctrl+M did not switch back"

# F1 opens the help, whose section on screen readers is read over AT-SPI.
xdotool key F1
wait_window 'ヘルプ'
sleep 0.5
screenshot "$work/help.png"
read_tree text ヘルプ >"$work/help.txt"
grep -qF 'キーボードとスクリーンリーダー' "$work/help.txt" || fail "the help has no section on screen readers"
xdotool key Escape
sleep 0.5
refocus
read_tree focused >"$work/focus-after-help.txt"

# 120 lines over about a second and a half: announced in a few insertions
# that hold the whole output.
cat >"$work/lines.sh" <<'SCRIPT'
i=0
while [ $i -lt 120 ]; do echo "output line $i"; i=$((i + 1)); sleep 0.012; done
SCRIPT
read_tree events 5 sh -c "xdotool key ctrl+l; xdotool type --delay 5 'sh $work/lines.sh'; xdotool key Return" \
    >"$work/text-events.txt"
inserts=$(grep -cP '^object:text-changed:insert\tstdout\t' "$work/text-events.txt" || true)
[ "$inserts" -ge 1 ] || fail "no insertion announced: $(cat "$work/text-events.txt")"
[ "$inserts" -le 20 ] || fail "$inserts insertions announced for 120 lines (not throttled)"
grep -q 'output line 119' "$work/text-events.txt" || fail "the last line was never announced"
[ "$(read_tree text stdout | wc -l)" = 120 ] || fail "stdout does not hold the 120 lines"

exit_through_menu
