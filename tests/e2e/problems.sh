# The problems list through the real window: a make whose gcc finds errors in two files
# (on standard error), then a lint step whose warning comes last (on standard output),
# fills the list (shown with Ctrl+Shift+M, its state kept in the settings); F8 and Shift+F8
# walk the list's order, which is the order the output came, going round, and start the
# recording editor on each message's file and line.
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@" "proj"
command -v gcc >/dev/null || fail "gcc is not installed"
command -v make >/dev/null || fail "make is not installed"

printf 'int x = y;\nint main(void) { return z; }\n' >"$work/proj/a.c"
printf 'int f(void) {\n    int unused;\n    return q;\n}\n' >"$work/proj/b.c"
printf 'all:\n\t-gcc -Wall -c a.c b.c\n\t@sleep 0.5\n\t@echo "lint.c:3: warning: after the compiler"\n' \
    >"$work/proj/Makefile"
editor="$work/editor.sh"
cat >"$editor" <<'SCRIPT'
#!/bin/sh
for a in "$@"; do printf '%s\n' "$a"; done >"$0.tmp"
mv "$0.tmp" "$0.args"
SCRIPT
chmod +x "$editor"

cd "$work"
start_kelvane "$work"
choose_work_folder "$work/proj"
set_editor "$editor \$F \$L"
sleep 0.5

refocus
xdotool key ctrl+shift+m
sleep 0.3
run_line "make"
sleep 0.5
wait_run_end "make"
sleep 1
screenshot "$work/problems.png"

# expect_jump WHAT FILE LINE: the editor was started on FILE and LINE.
expect_jump() {
    wait_for_file "$editor.args" "$1: the editor did not start"
    args=$(cat "$editor.args")
    rm -f "$editor.args"
    [ "$args" = "$(printf '%s\n%s' "$work/proj/$2" "$3")" ] || fail "$1: editor got: $args"
}

# After the run the focus is in the standard-output pane; F8 goes to the list's first row,
# gcc's first error, although the pane's own first message is the lint warning.
xdotool key F8
expect_jump "F8" a.c 1
xdotool key F8
expect_jump "second F8" a.c 2
# Back round to the last row: the lint warning, which came last.
xdotool key shift+F8
expect_jump "Shift+F8" a.c 1
xdotool key shift+F8
expect_jump "Shift+F8 round" lint.c 3
# Forward from there to b.c's messages, which follow a.c's.
seen=""
for _ in 1 2 3 4 5 6; do
    xdotool key F8
    wait_for_file "$editor.args" "F8 through the list: the editor did not start"
    seen="$seen $(head -n 1 "$editor.args" | sed 's|.*/||'):$(tail -n 1 "$editor.args")"
    rm -f "$editor.args"
done
case "$seen" in
*" b.c:3"*) ;;
*) fail "F8 never reached b.c's error: $seen" ;;
esac
case "$seen" in
*" b.c:2"*) ;;
*) fail "F8 never reached b.c's warning: $seen" ;;
esac
screenshot "$work/problems_f8.png"

exit_through_menu
grep -qF '"Problems"=dword:00000001' "$work/config/kelvane/registry.reg" ||
    fail "the list's state was not stored"
echo "e2e problems list: ok"
