# One wrong-typed value in the history costs nothing else: one box says so at
# the start; the registered command stored after it is read (the caption and
# the Tools menu show it); the exit writes the command run in the session and
# keeps the registered command, the broken value replaced; no box at the exit;
# a user's own file beside the settings stays.
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@" "config/kelvane"

dir="$work/config/kelvane"
reg="$dir/registry.reg"
key='[HKEY_CURRENT_USER\Software\Halvern\Kelvane\1.0'
printf '%s\r\n' 'REGEDIT4' '' "$key\\RecentList]" '"FileCount"=dword:0000000a' \
    '"File-0"="printf earlier"' '"File-1"=dword:1' '' "$key\\Tools]" \
    '"Count"=dword:00000014' '"Tool-0"="printf from-the-tool"' '"Title-0"="Kept command"' \
    '"Unknown"="theirs"' >"$reg"
printf 'my notes\n' >"$dir/registry.reg.backup"

# The box about the start comes before the main window, alone.
start_kelvane "$work"
[ "$(xdotool search --pid "$KPID" --onlyvisible --name '.' 2>/dev/null | wc -l)" -eq 1 ] ||
    fail "more than one window at the start"
screenshot "$work/load_error.png"
box=$KWIN
xdotool key Return
KWIN=""
for _ in $(seq 1 50); do
    sleep 0.2
    KWIN=$(xdotool search --pid "$KPID" --onlyvisible --name '.' 2>/dev/null | grep -vx "$box" | head -n 1) || true
    [ -n "$KWIN" ] && break
done
[ -n "$KWIN" ] || fail "no main window after the box"
refocus
caption=$(xdotool getwindowname "$KWIN")
[ "$caption" = 'Kept command' ] || fail "the registered command was not read: caption '$caption'"
[ "$(xdotool search --pid "$KPID" --onlyvisible --name '.' 2>/dev/null | wc -l)" -eq 1 ] ||
    fail "a second box came"

refocus
xdotool key alt+t
sleep 0.3
xdotool key x
sleep 0.5
screenshot "$work/menu_commands.png"
xdotool key Escape Escape Escape

refocus
xdotool mousemove --window "$KWIN" 300 37 click 1
sleep 0.3
xdotool key ctrl+a
xdotool type --delay 20 'printf in-session'
xdotool key Return
sleep 1.5
screenshot "$work/after_run.png"

# The exit ends the program at once: a box would hold it.
exit_cleanly

grep -qF '"File-0"="printf in-session"' "$reg" || fail "the session's run is not in the history"
grep -qF '"File-1"="printf earlier"' "$reg" || fail "the earlier history entry is gone"
if grep -qF '"File-1"=dword' "$reg"; then fail "the broken value is still stored"; fi
grep -qF '"Tool-0"="printf from-the-tool"' "$reg" || fail "the registered command is gone"
grep -qF '"Title-0"="Kept command"' "$reg" || fail "the command's title is gone"
grep -qF '"Unknown"="theirs"' "$reg" || fail "a value Kelvane does not know is gone"
grep -qF '"FontSize"=' "$reg" || fail "the options were not written"
[ "$(cat "$dir/registry.reg.backup")" = 'my notes' ] || fail "the user's registry.reg.backup is gone"
echo "e2e settings broken value: ok"
