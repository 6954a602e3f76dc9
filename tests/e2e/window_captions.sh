# What the real window shows: a stored size larger than the screen is fitted
# and the program exits cleanly; the caption shows a template with "[*]" as
# it is; every menu, opened with its access key, shows its captions whole
# and a history or command entry with "&" as it is; a backslash typed and
# printed shows as a backslash; the About box stands in the screen's centre.
# The screenshots are kept in the work folder to look at.
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@" "config/kelvane"

printf '%s\r\n' 'REGEDIT4' '' \
    '[HKEY_CURRENT_USER\Software\Halvern\Kelvane\1.0\RecentList]' \
    '"FileCount"=dword:0000000a' '"File-0"="make 2>&1 | tee build.log"' \
    '' '[HKEY_CURRENT_USER\Software\Halvern\Kelvane\1.0\Tools]' \
    '"Count"=dword:00000014' '"Tool-0"="make"' '"Title-0"="Build & test"' \
    '' '[HKEY_CURRENT_USER\Software\Halvern\Kelvane\1.0\Options]' \
    '"Tool"=""' '"Editor"=""' '"FontName"="ＭＳ ゴシック"' '"FontSize"=dword:0000000b' \
    '"CharSet"=dword:00000080' '"State"=dword:00000000' '"Width"=dword:00001000' \
    '"Height"=dword:00100000' '"Pane"=dword:00000050' '"SaveTarget"=dword:00000000' \
    '"PrintTarget"=dword:00000000' >"$work/config/kelvane/registry.reg"

start_kelvane "$work" 'echo [*] done'
[ "$(xdotool getwindowname "$KWIN")" = 'echo [*] done' ] ||
    fail "caption: $(xdotool getwindowname "$KWIN")"
geometry "$KWIN"
# The stored size was read (wider than the design) and fitted to the screen.
[ "$WIDTH" -gt 700 ] && [ "$WIDTH" -le 1024 ] && [ "$HEIGHT" -le 768 ] ||
    fail "the window is ${WIDTH}x$HEIGHT"

# Each menu by its access key, then the submenus with dynamic entries.
for m in f e t h; do
    refocus
    xdotool key "alt+$m"
    sleep 0.5
    screenshot "$work/menu_$m.png"
    xdotool key Escape Escape
    sleep 0.3
done
refocus
xdotool key alt+f
sleep 0.3
xdotool key h
sleep 0.5
screenshot "$work/menu_history.png"
xdotool key Escape Escape Escape
refocus
xdotool key alt+t
sleep 0.3
xdotool key x
sleep 0.5
screenshot "$work/menu_commands.png"
xdotool key Escape Escape Escape

# A backslash in the command line and in the output.
refocus
xdotool mousemove --window "$KWIN" 300 37 click 1
sleep 0.3
xdotool type --delay 20 'printf C:\\dir\\file.c'
xdotool key Return
sleep 1.5
screenshot "$work/backslash.png"

# The About box: Help, then its version item (A).
refocus
xdotool key alt+h
sleep 0.3
xdotool key a
wait_window '^About$'
sleep 0.5
screenshot "$work/about.png"
geometry "$WIN"
cx=$((X + WIDTH / 2))
cy=$((Y + HEIGHT / 2))
[ $((cx - 512)) -le 2 ] && [ $((512 - cx)) -le 2 ] && [ $((cy - 384)) -le 2 ] &&
    [ $((384 - cy)) -le 2 ] || fail "the About box is centred at $cx,$cy"
xdotool key Escape
window_gone '^About$'

exit_cleanly
reg="$work/config/kelvane/registry.reg"
height=$(sed -n 's/^"Height"=dword:\(........\).*/\1/p' "$reg")
[ -n "$height" ] && [ $((0x$height)) -le 768 ] || fail "stored height: $height"
echo "e2e window captions: ok"
