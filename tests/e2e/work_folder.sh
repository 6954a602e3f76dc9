# The run's working folder through the real window: File, "作業フォルダ"
# opens the folder picker; the chosen folder shows in the status bar, the
# command runs in it, F5 runs the last line again, Up brings it back into
# the command line, and the folder is stored for the next start.
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@" "project dir"

start_kelvane "$work"

choose_work_folder "$work/project dir"

# A relative name: the file lands in the working folder.
refocus
xdotool type --delay 20 "touch made-here"
xdotool key Return
wait_for_file "$work/project dir/made-here" "made-here was not made in the work folder" 50
screenshot "$work/after_run.png"

# F5 runs the last line again, in the same folder.
rm "$work/project dir/made-here"
refocus
xdotool key F5
wait_for_file "$work/project dir/made-here" "made-here was not made in the work folder" 50

# Up in the emptied command line brings the last line back; Return runs it.
rm "$work/project dir/made-here"
xdotool key ctrl+k
sleep 0.3
xdotool mousemove --window "$KWIN" 300 38 click 1
sleep 0.3
xdotool key Up
sleep 0.3
screenshot "$work/history.png"
xdotool key Return
wait_for_file "$work/project dir/made-here" "made-here was not made in the work folder" 50

exit_cleanly
reg="$work/config/kelvane/registry.reg"
grep -qF "\"WorkFolder\"=\"$work/project dir\"" "$reg" || fail "the folder is not stored: $(grep WorkFolder "$reg")"
echo "e2e working folder: ok"
