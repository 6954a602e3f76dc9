# The command-entry dialog with the real window: Tools, "コマンド登録", the
# first command clicked and edited with the keyboard: the dialog shows the
# whole command line, and OK without a change keeps its 70-character title.
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@" "config/kelvane"

title=0123456789012345678901234567890123456789012345678901234567890123456789
cmd='gcc -Wall -Wextra -O2 -g -o build/program src/main.c src/util.c src/io.c src/parse.c -lm'
printf '%s\r\n' 'REGEDIT4' '' \
    '[HKEY_CURRENT_USER\Software\Halvern\Kelvane\1.0\Tools]' \
    '"Count"=dword:00000014' "\"Tool-0\"=\"$cmd\"" "\"Title-0\"=\"$title\"" \
    >"$work/config/kelvane/registry.reg"

start_kelvane "$work"
refocus
xdotool key alt+t
sleep 0.3
xdotool key s
wait_window 'コマンド登録'
list=$WIN
xdotool windowfocus --sync "$list" 2>/dev/null || xdotool windowfocus "$list"
sleep 0.5
# The first entry with a click, then Edit by its access key.
xdotool mousemove --window "$list" 60 44 click 1
sleep 0.3
screenshot "$work/list_selected.png"
xdotool key alt+e
wait_window 'コマンド編集'
entry=$WIN
xdotool windowfocus --sync "$entry" 2>/dev/null || xdotool windowfocus "$entry"
sleep 0.5
screenshot "$work/entry.png"
geometry "$entry"
[ "$WIDTH" -ge 600 ] || fail "the entry dialog is only $WIDTH wide"
xdotool key Return
window_gone 'コマンド編集'
xdotool windowfocus --sync "$list" 2>/dev/null || xdotool windowfocus "$list"
sleep 0.3
screenshot "$work/list.png"
xdotool key Return
window_gone 'コマンド登録'

exit_cleanly
reg="$work/config/kelvane/registry.reg"
grep -qF "\"Title-0\"=\"$title\"" "$reg" || fail "the title changed: $(grep Title-0 "$reg")"
grep -qF "\"Tool-0\"=\"$cmd\"" "$reg" || fail "the command changed: $(grep Tool-0 "$reg")"
echo "e2e entry dialog: ok"
