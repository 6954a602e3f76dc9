# Tag jump on output that tries to choose the editor's arguments, in the real
# window. The editor template "EDITOR +$L $F" is set through the Tools menu, a
# script in the working folder prints three messages, and F8 steps through
# them. The recording editor acts on a "+!cmd" argument as vim does: it runs
# cmd. Each file text must reach it whole as one argument, so nothing runs, and
# a path with blanks arrives in one piece.
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@" "proj"

editor="$work/editor.sh"
cat >"$editor" <<'SCRIPT'
#!/bin/sh
for a in "$@"; do
    case $a in "+!"*) sh -c "${a#+!}" ;; esac
done
for a in "$@"; do printf '%s\n' "$a"; done >"$0.tmp"
mv "$0.tmp" "$0.args"
SCRIPT
chmod +x "$editor"

# The messages: a quoted "+!" command in a gcc-style file name, one in a
# Python file name that needs no quotes, and a path with blanks.
cat >"$work/proj/out.sh" <<SCRIPT
printf '%s\n' 'x "+!touch $work/pwned1":1: error: quoted'
printf '%s\n' '  File "y +!touch\${IFS}$work/pwned2", line 1'
printf '%s\n' '  File "$work/proj/my dir/a.py", line 3'
SCRIPT

cd "$work"
start_kelvane "$work"
choose_work_folder "$work/proj"

set_editor "$editor +\$L \$F"
sleep 0.5

refocus
xdotool type --delay 20 "sh out.sh"
xdotool key Return
sleep 0.5
wait_run_end "the script"
sleep 0.5

# step N ARG...: F8 once more; the editor must get exactly ARG... and nothing
# may have run.
step() {
    n=$1
    shift
    rm -f "$editor.args"
    xdotool key F8
    wait_for_file "$editor.args" "F8 $n started no editor"
    expected=$(printf '%s\n' "$@")
    [ "$(cat "$editor.args")" = "$expected" ] ||
        fail "F8 $n: editor got: $(cat "$editor.args")"
    for f in pwned1 pwned2; do
        [ ! -e "$work/$f" ] || fail "F8 $n: the output ran a command ($f)"
    done
}

step 1 "+1" "$work/proj/x \"+!touch $work/pwned1\""
step 2 "+1" "$work/proj/y +!touch\${IFS}$work/pwned2"
step 3 "+3" "$work/proj/my dir/a.py"
sleep 0.3
screenshot "$work/after_steps.png"

exit_through_menu
echo "e2e tag jump on hostile output: ok"
