# Composition with the real window: Kelvane starts with a template, Ctrl+E
# opens the file dialog, the file's path is typed into it and taken with
# Return, the composed line runs, and at exit the settings file holds it at
# the head of the history.
set -eu
KELVANE=$1
work=$2
rm -rf "$work"
mkdir -p "$work/data"
. "$(dirname "$0")/lib.sh"

: >"$work/data/sample.txt"

# wait_window NAME: waits up to 10 s for a visible Kelvane window whose title matches NAME.
wait_window() {
    for _ in $(seq 1 100); do
        xdotool search --pid "$KPID" --onlyvisible --name "$1" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "no window titled $1"
}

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
