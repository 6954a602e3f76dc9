# Composition with the real window: Kelvane starts with a template, Ctrl+E
# opens the file dialog, the file's path is typed into it and taken with
# Return, the composed line runs, and at exit the settings file holds it at
# the head of the history.
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@" "data"

: >"$work/data/sample.txt"

start_kelvane "$work" 'echo $1(F) $1(E)'
screenshot "$work/started.png"

xdotool key ctrl+e
wait_window 'ファイルを選択して実行'
sleep 0.5
screenshot "$work/file_dialog.png"
xdotool type --delay 20 "$work/data/sample.txt"
sleep 0.5
xdotool key Return
# A completion list may take the first Return; the second one then takes the file.
sleep 0.5
if xdotool search --pid "$KPID" --onlyvisible --name 'ファイルを選択して実行' >/dev/null 2>&1; then
    xdotool key Return
fi
sleep 1.5
screenshot "$work/after_run.png"

exit_through_menu

reg="$work/config/kelvane/registry.reg"
[ -f "$reg" ] || fail "no settings file written"
grep -qF '"File-0"="echo sample .txt"' "$reg" || fail "the composed line is not at the head of the history: $(grep File-0 "$reg")"
echo "e2e compose: ok"
