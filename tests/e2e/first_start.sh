# First start with an empty configuration: the window comes up, a command
# typed into it runs with Enter, the program ends through its File menu with
# the keyboard, and the settings file holds the first-start layout with the
# command in the history.
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@"

start_kelvane "$work"
screenshot "$work/first_start.png"

xdotool type --delay 20 "printf e2e-run-ok"
xdotool key Return
sleep 1.5
screenshot "$work/after_run.png"

# File menu with Alt+F, then its Exit item with its access key X.
exit_through_menu

reg="$work/config/kelvane/registry.reg"
[ -f "$reg" ] || fail "no settings file written"
head -n 1 "$reg" | grep -q '^REGEDIT4' || fail "not a REGEDIT4 file"
grep -qF '"FileCount"=dword:0000000a' "$reg" || fail "FileCount 10 missing"
grep -qF '"File-0"="printf e2e-run-ok"' "$reg" || fail "the run is not in the history"
grep -qF '"File-9"=""' "$reg" || fail "File-9 slot missing"
grep -qF '"Count"=dword:00000014' "$reg" || fail "Count 20 missing"
grep -qF '"Tool-19"=""' "$reg" || fail "Tool-19 slot missing"
grep -qF '"Title-19"=""' "$reg" || fail "Title-19 slot missing"
for v in Editor FontName FontSize CharSet State Width Height Pane SaveTarget PrintTarget; do
    grep -qF "\"$v\"=" "$reg" || fail "Options value $v missing"
done
grep -qF '"State"=dword:00000000' "$reg" || fail "state not normal"
echo "e2e first start: ok"
