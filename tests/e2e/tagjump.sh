# Tag jump with the real window and a real compiler: the editor is set through
# the Tools menu's dialog, `gcc -c bad.c` runs in the working folder chosen
# through the File menu, a click gives the standard-error pane the focus, and F10 on
# gcc's message starts the recording editor with the file's absolute path and
# the line, in that folder; F8 then steps to the next message.
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@" "proj"
command -v gcc >/dev/null || fail "gcc is not installed"

# The first error is at file scope, so gcc's first line on standard error names it;
# the error in main is the next message.
printf 'int x = y;\nint main(void) { return z; }\n' >"$work/proj/bad.c"
editor="$work/editor.sh"
cat >"$editor" <<'SCRIPT'
#!/bin/sh
pwd >"$0.cwd"
for a in "$@"; do printf '%s\n' "$a"; done >"$0.tmp"
mv "$0.tmp" "$0.args"
SCRIPT
chmod +x "$editor"

# Kelvane starts elsewhere; the project folder is chosen as the working folder.
cd "$work"
start_kelvane "$work"
choose_work_folder "$work/proj"

set_editor "$editor \$F \$L" "$work/editor_dialog.png"
sleep 0.5

refocus
xdotool type --delay 20 "gcc -c bad.c"
xdotool key Return
# The run is over when Kelvane has no child left.
sleep 0.5
wait_run_end "gcc"
sleep 0.5

# A click into the standard-error pane, just above the status bar, gives it the focus.
eval "$(xdotool getwindowgeometry --shell "$KWIN")"
xdotool mousemove --window "$KWIN" $((WIDTH / 2)) $((HEIGHT - 50)) click 1
sleep 0.3
xdotool key ctrl+Home
xdotool key F10
wait_for_text "$editor.args" "$work/proj/bad.c"
args=$(cat "$editor.args")
[ "$args" = "$(printf '%s\n%s' "$work/proj/bad.c" 1)" ] || fail "editor got: $args"
[ "$(cat "$editor.cwd")" = "$work/proj" ] || fail "editor started in $(cat "$editor.cwd")"
rm -f "$editor.args"
screenshot "$work/after_jump.png"

# F8 goes on to the next message, past gcc's source lines: the error in main, selected.
xdotool key F8
wait_for_text "$editor.args" "$work/proj/bad.c"
args=$(cat "$editor.args")
[ "$args" = "$(printf '%s\n%s' "$work/proj/bad.c" 2)" ] || fail "F8: editor got: $args"
sleep 0.3
screenshot "$work/after_next.png"

exit_through_menu
grep -qF "\"Editor\"=\"$editor \$F \$L\"" "$work/config/kelvane/registry.reg" ||
    fail "editor setting not stored"
echo "e2e tag jump: ok"
