# Short lines in bulk through the real window: `yes` cut at 20 MB (ten
# million lines of two bytes) and a last line of its own. The status bar's
# line count (read over AT-SPI, as a screen reader reads it) is what wc -l
# says; Ctrl+End in the pane shows the last lines exactly as they show for
# a short output of the same end.
set -eu
if [ -z "${KELVANE_A11Y_BUS:-}" ]; then
    export KELVANE_A11Y_BUS=1
    exec dbus-run-session -- sh "$0" "$@"
fi
KELVANE=$1
work=$2
. "$(dirname "$0")/lib.sh"
e2e_begin "$KELVANE" "$work"
start_a11y_bus
sleep 1

# out.sh BYTES: BYTES of yes, then a line of its own.
cat >"$work/out.sh" <<'SCRIPT'
yes | head -c "$1"
echo the-last-line
SCRIPT

start_kelvane "$work"

# lines_shown: the standard output's line count in the status bar, digits only.
lines_shown() {
    read_tree names | grep -P '^label\tstdout [0-9,.]+ lines' | head -n 1 | cut -f2 |
        sed 's/ lines.*//; s/[^0-9]//g'
}
# run_to_end BYTES NAME: runs out.sh BYTES, waits for its line count, puts
# the caret at the end of the upper pane and takes NAME.png of the pane.
run_to_end() {
    sh "$work/out.sh" "$1" | wc -l >"$work/$2.wc"
    run_line "sh $work/out.sh $1"
    wait_run_end "out.sh $1"
    want=$(cat "$work/$2.wc")
    for _ in $(seq 1 100); do
        [ "$(lines_shown)" = "$want" ] && break
        sleep 0.2
    done
    [ "$(lines_shown)" = "$want" ] ||
        fail "out.sh $1: the status bar says $(lines_shown) lines, wc -l $want"
    geometry "$KWIN"
    xdotool mousemove --window "$KWIN" 300 120 click 1
    sleep 0.2
    xdotool key ctrl+End
    sleep 0.8
    import -window "$KWIN" "$work/$2.png" || fail "screenshot $2 failed"
    # The upper pane's text, without its scroll bar.
    /usr/bin/convert "$work/$2.png" -crop 560x150+4+62 +repage "$work/$2-pane.png"
}

run_to_end 2000 short
run_to_end 20000000 large
[ "$(/usr/bin/compare -metric AE "$work/short-pane.png" "$work/large-pane.png" null: 2>&1)" = 0 ] ||
    fail "Ctrl+End after 20 MB does not show the last lines as after 2 KB"

exit_through_menu
echo "e2e large output: ok"
