# A word when a long run ends, through the real window on a private session bus, with
# dbus-monitor as the listener (no notification server runs): the limit is lowered to 1 s
# for the test. A run longer than that which ends while another window has the focus sends
# one Notify with the command and its outcome; the same run ending in the active window
# sends none, nor does a short one; the Tools menu's item turns it off, and the setting is
# kept.
set -eu
if [ -z "${KELVANE_NOTICE_BUS:-}" ]; then
    export KELVANE_NOTICE_BUS=1
    exec dbus-run-session -- sh "$0" "$@"
fi
. "$(dirname "$0")/lib.sh"
e2e_begin "$@"
command -v dbus-monitor >/dev/null || fail "dbus-monitor is not installed"
command -v xmessage >/dev/null || fail "xmessage is not installed"

dbus-monitor --session "interface='org.freedesktop.Notifications'" >"$work/monitor.txt" 2>&1 &
MON=$!
OTHER=""
trap 'kill "$MON" 2>/dev/null || true; [ -z "$OTHER" ] || kill "$OTHER" 2>/dev/null || true' EXIT
export KELVANE_NOTIFY_AFTER_MS=1000
start_kelvane "$work"

notices() {
    grep -c 'member=Notify' "$work/monitor.txt" || true
}

# run_away LINE: runs LINE, then gives the focus to another window until the run ends.
run_away() {
    run_line "$1"
    sleep 0.3
    if [ -z "$OTHER" ]; then
        xmessage -geometry 300x80+650+500 "another program" &
        OTHER=$!
        sleep 1
    fi
    # xmessage sets no process id on its window: it is found by its class.
    other=$(xdotool search --onlyvisible --class Xmessage | head -n 1)
    [ -n "$other" ] && [ "$other" != "$KWIN" ] || fail "the other window is not there"
    xdotool mousemove --window "$other" 20 20
    xdotool windowfocus "$other"
    wait_run_end "$1"
    sleep 1
}

run_away 'sh -c "sleep 2 && echo built"'
[ "$(notices)" = 1 ] || fail "no notification for a long run: $(cat "$work/monitor.txt")"
grep -qF 'string "Kelvane"' "$work/monitor.txt" || fail "the notification does not name Kelvane"
grep -qF '実行が終わりました' "$work/monitor.txt" || fail "no summary"
# Quotes as typed; the & escaped for servers that read markup.
grep -qF 'sh -c "sleep 2 &amp;&amp; echo built"' "$work/monitor.txt" ||
    fail "the command is not in the notification: $(cat "$work/monitor.txt")"
grep -qF '終了コード 0' "$work/monitor.txt" || fail "the outcome is not in the notification"
screenshot "$work/notice.png"

# A short run while away: nothing.
run_away 'sh -c "sleep 0.7; exit 3"'
[ "$(notices)" = 1 ] || fail "a short run was notified"

# A long run in the active window: nothing.
run_line 'sh -c "sleep 2"'
wait_run_end "sleep"
sleep 1
[ "$(notices)" = 1 ] || fail "a run in the active window was notified"

# Turned off through the Tools menu (its access key W): nothing.
refocus
xdotool key alt+t
sleep 0.5
xdotool key w
sleep 0.3
run_away 'sh -c "sleep 2; exit 1"'
[ "$(notices)" = 1 ] || fail "a notification came while turned off"

exit_through_menu
grep -qF '"RunNotice"=dword:00000000' "$work/config/kelvane/registry.reg" ||
    fail "the switch was not stored"
echo "e2e run notice: ok"
