# An unknown switch on a display: the usage box comes up instead of the main
# window, the usage is on standard error already while the box is open, and
# after OK the program ends with status 2, having saved nothing. -h and
# --help are no error: the help on standard output, status 0, no window.
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@"
usage='Usage: kelvane [-xCmdIndex] | [Cmdline]'

cd "$work"
start_kelvane "$work" "tpl \$1" --bogus -x1
wait_window '^Kelvane$'
geometry "$WIN"
[ "$WIDTH" -lt 600 ] || fail "the window that came up is $WIDTH wide: the main window, not the usage box"
screenshot "$work/usage_box.png"
wait_for_text "$work/kelvane.log" "$usage"
grep -qF "unknown switch '--bogus'" "$work/kelvane.log" ||
    fail "standard error does not name the switch: $(cat "$work/kelvane.log")"
xdotool key Return
for _ in $(seq 1 100); do
    kill -0 "$KPID" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$KPID" 2>/dev/null && fail "Kelvane did not end after the usage box"
status=0
wait "$KPID" || status=$?
[ "$status" -eq 2 ] || fail "a usage error ended with status $status, not 2"
[ ! -e "$work/config/kelvane/registry.reg" ] || fail "a usage error wrote the settings"

for switch in -h --help; do
    status=0
    timeout 10 "$KELVANE" "$switch" >"$work/help.out" 2>"$work/help.err" || status=$?
    [ "$status" -eq 0 ] || fail "$switch on a display: status $status: $(cat "$work/help.err")"
    head -n 1 "$work/help.out" | grep -qxF "$usage" || fail "$switch: no help: $(cat "$work/help.out")"
    [ ! -s "$work/help.err" ] || fail "$switch wrote to standard error: $(cat "$work/help.err")"
done
echo "usage error: ok"
