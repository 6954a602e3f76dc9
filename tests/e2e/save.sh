# Saving results with the real window: a command writes bytes that are no
# valid text, lone LF and CR bytes among them, to standard output and a
# few to standard error; the File menu's save command opens the save dialog in
# the run's working folder, a name without extension is typed into it, and the
# file there holds exactly the collected bytes, the two panes joined by one
# LF, under the name with ".txt" added.
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@" "results"
bindir=$(dirname "$KELVANE")

# The expected file: bytes 0 to 255, then LF, then the three bytes FF FE FD
# that go to standard error.
i=0
while [ $i -lt 256 ]; do
    printf "\\$(printf %03o $i)"
    i=$((i + 1))
done >"$work/expected.txt"
printf '\n\377\376\375' >>"$work/expected.txt"

start_kelvane "$work"
choose_work_folder "$work/results"
refocus
xdotool type --delay 20 "$bindir/th_writebytes --binary --err=3 256"
xdotool key Return
sleep 1.5
screenshot "$work/after_run.png"

# File menu with Alt+F, then its save item with its access key S.
file_menu s
wait_window '実行結果の保存'
sleep 0.5
screenshot "$work/save_dialog.png"
xdotool type --delay 20 "saved"
sleep 0.5
xdotool key Return
# A completion list may take the first Return; the second one then takes the name.
sleep 0.5
if xdotool search --pid "$KPID" --onlyvisible --name '実行結果の保存' >/dev/null 2>&1; then
    xdotool key Return
fi
wait_for_file "$work/results/saved.txt" "no file saved.txt in the working folder"
[ ! -e "$work/results/saved" ] || fail "saved without the .txt extension"
cmp "$work/expected.txt" "$work/results/saved.txt" ||
    fail "saved bytes differ: $(od -c "$work/results/saved.txt" | head -n 5)"

exit_through_menu
grep -qF '"SaveTarget"=dword:00000000' "$work/config/kelvane/registry.reg" || fail "save area not stored"
echo "e2e save: ok"
