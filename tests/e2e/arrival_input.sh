# Both streams in arrival order, and input to the command, through the real window:
# - a program that writes to standard output and standard error in turn
#   (with pauses, so the order is certain) is shown in that order by the
#   arrival view (Ctrl+Shift+A), standard error in its own colour, and
#   saving both while the view is shown writes the arrival order;
# - with File > 実行中に入力を送る, `read name; echo hello $name` is answered
#   from the input line under the panes; what was sent is shown in the view
#   but neither saved nor counted as output;
# - Ctrl+D in the input line ends the input of `cat`, which then ends;
# - without the item a command that reads its input sees its end at once.
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@"

# The pixels of a colour (within a small distance) in a screenshot.
pixels_of() {
    /usr/bin/convert "$1" -fuzz 12% -fill black +opaque "$2" -fill white -opaque "$2" \
        -format '%[fx:int(mean*w*h+0.5)]' info:
}

cat >"$work/turns.sh" <<'SCRIPT'
for i in 1 2 3; do
    echo "out-$i"
    sleep 0.3
    echo "err-$i" >&2
    sleep 0.3
done
SCRIPT

start_kelvane "$work"

# ---- arrival order
run_line "sh $work/turns.sh"
sleep 0.5
wait_run_end "the alternating writer"
sleep 0.5
import -window "$KWIN" "$work/panes_only.png"
refocus
xdotool key ctrl+shift+a
sleep 1
import -window "$KWIN" "$work/arrival.png"
screenshot "$work/arrival_screen.png"
red=$(pixels_of "$work/arrival.png" 'rgb(180,20,30)')
red_before=$(pixels_of "$work/panes_only.png" 'rgb(180,20,30)')
[ "$red" -gt 30 ] || fail "standard error is not drawn in its colour in the arrival view ($red pixels)"
[ "$red_before" -lt 5 ] || fail "the two panes changed colour ($red_before pixels)"
save_results "$work/arrival.txt"
printf 'out-1\nerr-1\nout-2\nerr-2\nout-3\nerr-3\n' | cmp -s - "$work/arrival.txt" ||
    fail "the arrival view did not save the arrival order: $(od -c "$work/arrival.txt" | head -n 5)"

# ---- input from the input line
refocus
xdotool key alt+f
sleep 0.5
xdotool key i
sleep 0.3
run_line 'sh -c "read name; echo hello $name; read more; echo again $more"'
sleep 1
# The input line has the focus once the run has started.
xdotool type --delay 20 "Kelvane"
xdotool key Return
sleep 0.8
import -window "$KWIN" "$work/input_sent.png"
xdotool type --delay 20 "twice"
xdotool key Return
wait_run_end "the command that reads its input"
sleep 0.5
import -window "$KWIN" "$work/input_done.png"
blue=$(pixels_of "$work/input_sent.png" 'rgb(10,110,160)')
[ "$blue" -gt 20 ] || fail "the sent line is not shown in its colour ($blue pixels)"
save_results "$work/answered.txt"
printf 'hello Kelvane\nagain twice\n' | cmp -s - "$work/answered.txt" ||
    fail "the answer did not reach the command, or the input was saved: $(od -c "$work/answered.txt" | head -n 5)"
# The byte count of standard output counts the command's output alone.
refocus
xdotool key ctrl+shift+a
sleep 0.5
save_results "$work/answered_panes.txt"
printf 'hello Kelvane\nagain twice\n\n' | cmp -s - "$work/answered_panes.txt" ||
    fail "standard output holds more than the command wrote: $(od -c "$work/answered_panes.txt" | head -n 5)"

# ---- Ctrl+D ends the input
run_line "cat"
sleep 1
xdotool type --delay 20 "line one"
xdotool key Return
sleep 0.3
xdotool key ctrl+d
wait_run_end "cat after Ctrl+D"
sleep 0.5
save_results "$work/cat.txt"
printf 'line one\n\n' | cmp -s - "$work/cat.txt" ||
    fail "cat did not get the line and the end of its input: $(od -c "$work/cat.txt" | head -n 5)"

# ---- without the item: the end of input at once, as always
refocus
xdotool key alt+f
sleep 0.5
xdotool key i
sleep 0.3
run_line 'sh -c "cat; echo done"'
wait_run_end "cat without input"
sleep 0.5
save_results "$work/closed.txt"
printf 'done\n\n' | cmp -s - "$work/closed.txt" ||
    fail "a command without input did not see its end at once: $(od -c "$work/closed.txt" | head -n 5)"

exit_cleanly
