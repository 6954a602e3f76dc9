# Kelvane started without a display: -h, --help and --version answer on
# standard output, an unknown switch ends with the usage on standard error and
# status 2, anything else ends with a message and status 1 (never an abort),
# before any setting is read or written.
set -eu
kelvane=$1
version=$2
work=$3
rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# run NAME ARGS...: Kelvane without a display, its status in $status.
run() {
    name=$1
    shift
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" \
        "$kelvane" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null || status=$?
}

usage='Usage: kelvane \[-xCmdIndex\] | \[Cmdline\]'
for args in "--help" "-h" "tpl -h" "-x1 --help"; do
    # shellcheck disable=SC2086
    run help $args
    [ "$status" -eq 0 ] || fail "$args: status $status: $(cat "$work/help.err")"
    head -n 1 "$work/help.out" | grep -qx "$usage" ||
        fail "$args: no usage line: $(cat "$work/help.out")"
    grep -q -- '--version' "$work/help.out" || fail "$args does not name --version"
    [ ! -s "$work/help.err" ] || fail "$args wrote to standard error: $(cat "$work/help.err")"
done

# An unknown switch is a usage error, display or not: status 2, the switch
# and the usage line on standard error, nothing on standard output. Qt's own
# options (with their values) are not Kelvane's to refuse.
for args in "--bogus:--bogus" "-:-" "--:--" "-q:-q" "tpl -q:-q" "-x1 -bogus:-bogus" \
    "-reverse /bin/true -k:-k" "-qwindowtitle -x1 --style=fusion -Z:-Z"; do
    switch=${args##*:}
    # shellcheck disable=SC2086
    run usage ${args%:*}
    [ "$status" -eq 2 ] || fail "'${args%:*}': status $status, not 2: $(cat "$work/usage.err")"
    grep -qx "$usage" "$work/usage.err" || fail "'${args%:*}': no usage line: $(cat "$work/usage.err")"
    grep -qF "unknown switch '$switch'" "$work/usage.err" ||
        fail "'${args%:*}': does not name $switch: $(cat "$work/usage.err")"
    [ ! -s "$work/usage.out" ] || fail "'${args%:*}': standard output not empty"
done

for args in "--version" "-x1 --version" "--version --help"; do
    # shellcheck disable=SC2086
    run version $args
    [ "$status" -eq 0 ] || fail "$args: status $status"
    [ "$(cat "$work/version.out")" = "Kelvane $version" ] ||
        fail "$args: printed '$(cat "$work/version.out")', not 'Kelvane $version'"
done

# No display: a message and status 1, for every other argument list.
for args in "" "-x1" "-x9" "echo" "-reverse" "-style fusion" "--style=fusion" "-qwindowtitle -q"; do
    # shellcheck disable=SC2086
    run nodisplay $args
    [ "$status" -eq 1 ] || fail "no display, arguments '$args': status $status, not 1"
    grep -q 'no display' "$work/nodisplay.err" ||
        fail "no display, arguments '$args': no message: $(cat "$work/nodisplay.err")"
    [ ! -s "$work/nodisplay.out" ] || fail "no display: standard output not empty"
done

# A platform that needs a display is no way round it.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" \
    "$kelvane" >/dev/null 2>"$work/xcb.err" </dev/null || status=$?
[ "$status" -eq 1 ] || fail "QT_QPA_PLATFORM=xcb without a display: status $status, not 1"

# A display that does not answer: Qt's fatal error becomes status 1 with the
# display named.
status=0
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:987 XDG_CONFIG_HOME="$work/config" \
    "$kelvane" >/dev/null 2>"$work/dead.err" </dev/null || status=$?
[ "$status" -eq 1 ] || fail "DISPLAY=:987 (no server): status $status, not 1"
grep -q 'cannot open the display :987' "$work/dead.err" ||
    fail "DISPLAY=:987: no message: $(cat "$work/dead.err")"

[ ! -e "$work/config" ] || fail "a start without a display touched the settings folder"
echo "startup: ok"
