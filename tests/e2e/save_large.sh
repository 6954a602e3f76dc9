# Saving what the window kept when the output outgrew the memory, through the
# real window: Kelvane runs with a limit on its address space and a command
# writes without end until the box says that the output was too large. The
# results saved through the File menu are then exactly what was collected:
# the command's lines from the first on (the last one may be cut), then the
# LF that ends the standard-output part. A second save, killed half-way
# together with Kelvane, leaves no file behind: neither the new file nor a
# temporary one.
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@"

# Enough for the program itself, far too little for what the command writes.
ulimit -v 3000000
# No temporary folder to go on into: what memory keeps is all there is.
export TMPDIR="$work/no-such-folder"
start_kelvane "$work"

xdotool type --delay 10 "yes kelvane-flood"
xdotool key Return

wait_for_box
box=$BOX
screenshot "$work/too_large_box.png"
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key Return
sleep 1
screenshot "$work/before_save.png"

# start_save NAME: File, Save, NAME typed into the dialog and taken. No name
# in the folder begins with NAME, so no completion list takes the Return; and
# no second Return is sent, since the window is busy saving while the dialog
# may still be seen (a Return would reach the pane and start editing it).
start_save() {
    file_menu s
    wait_window '実行結果の保存'
    sleep 0.5
    xdotool key ctrl+a
    xdotool type --delay 10 "$1"
    sleep 0.3
    xdotool key Return
}

start_save "$work/big.txt"
for _ in $(seq 1 600); do
    [ -f "$work/big.txt" ] && break
    # A box instead of the file: memory ran out while saving.
    if xdotool search --pid "$KPID" --onlyvisible --name '^Kelvane$' 2>/dev/null | grep -qv "^$KWIN\$"; then
        screenshot "$work/save_box.png"
        fail "a box instead of the saved file (see save_box.png)"
    fi
    sleep 0.1
done
[ -f "$work/big.txt" ] || fail "no file big.txt: $(ls "$work" | tr '\n' ' ')"
screenshot "$work/after_save.png"

size=$(stat -c %s "$work/big.txt")
[ "$size" -gt 200000000 ] || fail "only $size bytes saved"
# What the command wrote, from its first byte, then the separator.
yes kelvane-flood | cmp -n $((size - 1)) - "$work/big.txt" || fail "the saved bytes are not what the command wrote"
[ "$(tail -c 1 "$work/big.txt" | od -An -tx1 | tr -d ' ')" = 0a ] || fail "the file does not end with the separator LF"
echo "saved $size bytes"

# The second save is killed while it writes: Kelvane holds a file in the work
# folder open (a temporary one) and is ended with SIGKILL.
start_save "$work/killed.txt"
held=""
for _ in $(seq 1 400); do
    held=$(ls -l "/proc/$KPID/fd" 2>/dev/null | sed -n "s|.* -> \\($work/.*\\)|\\1|p" |
        grep -v -e "^$work/kelvane.log" -e "^$work/config/" | head -n 1) || true
    [ -n "$held" ] && break
    sleep 0.02
done
[ -n "$held" ] || fail "the save was never seen writing"
kill -KILL "$KPID"
wait "$KPID" 2>/dev/null || true
left=$(ls -A "$work" | grep -v -e '^big.txt$' -e '^kelvane.log$' -e '^config$' -e '\.png$') || true
[ -z "$left" ] || fail "a killed save left: $left (it was writing $held)"
rm -f "$work/big.txt" # hundreds of MB that nobody reads again
echo "e2e save large: ok"
