# 100 MB of random bytes through the real window: the panes show them (as
# the charset the automatic choice guesses) and count their screen lines;
# the status bar's count (read over AT-SPI) comes to rest at no fewer than
# the lines a byte-by-byte reading finds (each takes a row or more), and
# Ctrl+End shows the last rows with their characters drawn.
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

head -c 100000000 /dev/urandom >"$work/random.bin"
# Lines: LF, CR LF and a lone CR each end one; a last line without a break counts.
want=$(python3 - "$work/random.bin" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
breaks = data.count(b"\n") + data.count(b"\r") - data.count(b"\r\n")
print(breaks + (0 if data.endswith((b"\n", b"\r")) else 1))
PY
)

start_kelvane "$work"
lines_shown() {
    read_tree names | grep -P '^label\tstdout [0-9,.]+ lines' | head -n 1 | cut -f2 |
        sed 's/ lines.*//; s/[^0-9]//g'
}
run_line "cat $work/random.bin"
wait_run_end "cat random.bin"
# At rest: the same count twice a second apart.
last=""
for _ in $(seq 1 60); do
    sleep 1
    now=$(lines_shown)
    [ -n "$now" ] && [ "$now" = "$last" ] && break
    last=$now
done
rows=$(lines_shown)
[ -n "$rows" ] && [ "$rows" = "$last" ] || fail "the status bar's count does not come to rest"
[ "$rows" -ge "$want" ] ||
    fail "the status bar says $rows screen lines, fewer than the $want lines of the bytes"

geometry "$KWIN"
xdotool mousemove --window "$KWIN" 300 120 click 1
sleep 0.2
xdotool key ctrl+End
sleep 1.5
import -window "$KWIN" "$work/random.png" || fail "screenshot failed"
# The upper pane's text: drawn characters, not an empty pane.
/usr/bin/convert "$work/random.png" -crop 560x150+4+62 +repage "$work/random-pane.png"
dark=$(/usr/bin/convert "$work/random-pane.png" -colorspace Gray -threshold 50% \
    -format '%[fx:int(w*h*(1-mean))]' info:)
[ "$dark" -gt 2000 ] || fail "the last rows show almost nothing ($dark dark pixels)"

exit_through_menu
echo "e2e random output: ok"
