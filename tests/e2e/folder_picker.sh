# The folder picker with the real window, by keyboard: File, "フォルダの選択"
# opens a window with a folder view and OK and Cancel; a folder's path typed
# into it and Return fill the active template, which then runs with Return;
# a second opening is cancelled with Esc and changes nothing.
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@" "data/Tool" "data/Other"

start_kelvane "$work" 'echo $1(N)'

file_menu f
wait_window 'フォルダの選択'
picker=$WIN
sleep 0.5
screenshot "$work/picker.png"
geometry "$picker"
[ "$WIDTH" -ge 400 ] && [ "$HEIGHT" -ge 300 ] || fail "the picker is only ${WIDTH}x$HEIGHT"
# The folder view, its OK and Cancel buttons are in that window, not in another.
[ "$(xdotool search --all --pid "$KPID" --onlyvisible --name '.' | wc -l)" -eq 2 ] ||
    fail "windows other than the main window and the picker are open"
xdotool type --delay 20 "$work/data/Tool"
sleep 0.3
close_window_with Return 'フォルダの選択'
sleep 0.3
screenshot "$work/after_choice.png"
# The composed line waits in the command line; Return runs it.
xdotool key Return
sleep 1.5
screenshot "$work/after_run.png"

# Cancelled with Esc: no window is left, nothing runs.
file_menu f
wait_window 'フォルダの選択'
sleep 0.5
xdotool type --delay 20 "$work/data/Other"
close_window_with Escape 'フォルダの選択'

exit_cleanly
reg="$work/config/kelvane/registry.reg"
[ -f "$reg" ] || fail "no settings file written"
grep -qF '"File-0"="echo Tool"' "$reg" || fail "the chosen folder did not run: $(grep File-0 "$reg")"
grep -qF '"File-1"=""' "$reg" || fail "the cancelled picker ran something: $(grep File-1 "$reg")"
echo "e2e folder picker: ok"
