# Memory running out during a run: Kelvane is started with a limit on its
# address space and runs a command that writes without end. The run must be
# ended (the command's process gone), one box must say why, the window must
# stay usable, and the program must end normally through its menu.
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@"

# Enough for the program itself, far too little for what the command writes.
ulimit -v 3000000
# No temporary folder to go on into: what memory keeps is all there is.
export TMPDIR="$work/no-such-folder"
start_kelvane "$work"

xdotool type --delay 10 "sh -c \"echo \$\$ > $work/pid; exec yes kelvane-flood\""
xdotool key Return

# One box, with the program's title, says that the output was too large.
wait_for_box
box=$BOX
screenshot "$work/out_of_memory_box.png"
boxes=$(xdotool search --pid "$KPID" --onlyvisible --name '^Kelvane$' | grep -vc "^$KWIN\$") || true
[ "$boxes" -eq 1 ] || fail "$boxes boxes open, wanted one"

# Killed with its group; once its parent is gone it may stay a zombie for a
# moment until it is reaped, which is no longer running.
cmd=$(cat "$work/pid")
for _ in $(seq 1 20); do
    state=$(awk '{print $3}' "/proc/$cmd/stat" 2>/dev/null) || true
    [ -z "$state" ] || [ "$state" = Z ] && break
    sleep 0.1
done
[ -z "$state" ] || [ "$state" = Z ] || fail "the command ($cmd) still runs"

xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key Return
sleep 1
kill -0 "$KPID" 2>/dev/null || fail "Kelvane ended after the box: $(tail -n 5 "$work/kelvane.log")"
screenshot "$work/out_of_memory_after.png"

exit_through_menu
echo "e2e out of memory: ok"
