# Find and font with the real window, by keyboard: Ctrl+F3 opens the find
# box; with "aa" in its history, typing "a" and Return finds "a" and not
# "aa" (a letter typed at the caret and the saved result show where the
# caret went); the font dialog opened from the Tools menu and closed with
# Return changes nothing.
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@"

# find TEXT: Ctrl+F3 in the pane, TEXT typed over the box's text, Return.
find() {
    refocus
    xdotool key ctrl+F3
    wait_window '^検索$'
    xdotool windowfocus --sync "$WIN" 2>/dev/null || xdotool windowfocus "$WIN"
    sleep 0.3
    xdotool type --delay 20 "$1"
    sleep 0.3
    screenshot "$work/find_$1.png"
    xdotool key Return
    window_gone '^検索$'
}

start_kelvane "$work"
xdotool type --delay 20 'printf xa\naa\n'
xdotool key Return
sleep 1.5
find aa
refocus
xdotool key ctrl+Home
find a
refocus
xdotool type X
sleep 0.3
screenshot "$work/after_find.png"

file_menu s
wait_window '実行結果の保存'
sleep 0.5
xdotool type --delay 20 "$work/saved.txt"
sleep 0.3
xdotool key Return
sleep 0.5
if xdotool search --all --pid "$KPID" --onlyvisible --name '実行結果の保存' >/dev/null 2>&1; then
    xdotool key Return
fi
window_gone '実行結果の保存'
wait_for_text "$work/saved.txt" 'aa'
grep -q '^xXa' "$work/saved.txt" || fail "find went elsewhere: $(head -n 2 "$work/saved.txt")"

# The font dialog: Tools, Font (F), Return.
refocus
xdotool key alt+t
sleep 0.3
xdotool key f
wait_window 'フォント|Font'
font_dialog=$WIN
sleep 0.5
screenshot "$work/font_dialog.png"
xdotool windowfocus --sync "$font_dialog" 2>/dev/null || xdotool windowfocus "$font_dialog"
xdotool key Return
window_gone 'フォント|Font'

exit_cleanly
reg="$work/config/kelvane/registry.reg"
grep -qF '"FontName"="ＭＳ ゴシック"' "$reg" || fail "the font changed: $(grep FontName "$reg")"
echo "e2e find and font: ok"
