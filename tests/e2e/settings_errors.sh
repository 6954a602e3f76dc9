# Settings that cannot be used are reported in a box, once each: a wrong-typed
# value at the start, a read-only settings file at the close. The file stays
# as it was, and the window works in between.
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@" "config/kelvane"

reg="$work/config/kelvane/registry.reg"
key='[HKEY_CURRENT_USER\Software\Halvern\Kelvane\1.0'
printf '%s\r\n' 'REGEDIT4' '' "$key\\RecentList]" '"FileCount"=dword:0000000a' \
    '"File-0"="printf kept"' "$key\\Tools]" '"Count"=dword:00000002' \
    '"Tool-0"="make"' '"Title-0"=dword:1' >"$reg"
chmod 0444 "$reg"
cp "$reg" "$work/stored.reg"

# The box about the start comes before the main window.
start_kelvane "$work"
screenshot "$work/load_error.png"
xdotool key Return
KWIN=""
for _ in $(seq 1 50); do
    sleep 0.2
    KWIN=$(xdotool search --pid "$KPID" --onlyvisible --name '.' 2>/dev/null | head -n 1) || true
    [ -n "$KWIN" ] && break
done
[ -n "$KWIN" ] || fail "no main window after the box"
refocus
screenshot "$work/window.png"

# The close cannot write the read-only file: one box says so, then it ends.
file_menu x
sleep 1
box=$(xdotool search --pid "$KPID" --onlyvisible --name '.' 2>/dev/null | head -n 1) || true
[ -n "$box" ] || fail "no box about the settings at the close"
screenshot "$work/save_error.png"
xdotool key Return
wait_exit

cmp -s "$reg" "$work/stored.reg" || fail "the read-only settings file was changed"
echo "e2e settings errors: ok"
