# Sourced by the package tests under Wine (installer.sh, portable_zip.sh)
# before wine_session.sh: drive an installed Kelvane.exe through its real
# window. Needs WINE and work.

# Wine would copy the Start-menu shortcut into this machine's own menus: it
# may not, and what it writes all the same stays in the work folder.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
export XDG_DATA_HOME="$work/xdg-data" XDG_CONFIG_HOME="$work/xdg-config"

fail() {
    printf 'FAIL: %s\n' "$*" >&2
    exit 1
}
shot() {
    import -window root "$1" || fail "screenshot failed"
}
# Waits for a visible window whose title matches $1; sets WIN.
wait_window() {
    for _ in $(seq 1 300); do
        WIN=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
        [ -n "$WIN" ] && return 0
        sleep 0.1
    done
    fail "no window titled $1"
}
# Waits until no visible window's title matches $1.
wait_no_window() {
    for _ in $(seq 1 200); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "the window titled $1 is still open"
}
# Waits until the file or folder $1 (Unix path) exists, or fails with $2.
wait_for() {
    for _ in $(seq 1 150); do
        [ -e "$1" ] && return 0
        sleep 0.1
    done
    fail "$2"
}

# seed_history LINE: the first entry of Kelvane's run history, so that F5
# runs LINE (xdotool cannot type Japanese into Wine).
seed_history() {
    key='HKCU\Software\Halvern\Kelvane\1.0\RecentList'
    "$WINE" reg add "$key" /v FileCount /t REG_DWORD /d 10 /f >/dev/null 2>&1
    "$WINE" reg add "$key" /v File-0 /t REG_SZ /d "$1" /f >/dev/null 2>&1 ||
        fail "cannot write the history into the registry"
}

# run_and_check_help MARKER NAME: with Kelvane's window up, F5 runs the line
# of the history, which makes the folder MARKER (Unix path) and writes
# Japanese to both panes; the window is shot as NAME-run.png. Then F1 opens
# the help, which must show the help document, not the message that it is
# missing (one short line): the help window is shot as NAME-help.png and the
# share of its dark pixels tells the two apart.
run_and_check_help() {
    wait_window '^Kelvane$'
    KWIN=$WIN
    sleep 1
    xdotool windowfocus --sync "$KWIN" 2>/dev/null || xdotool windowfocus "$KWIN"
    sleep 0.5
    xdotool key F5
    wait_for "$1" "the command of the history did not run through tessaly.exe"
    sleep 2
    shot "$work/$2-run.png"

    xdotool key F1
    wait_window '^Kelvane ヘルプ$'
    sleep 2
    import -window "$WIN" "$work/$2-help.png" || fail "no screenshot of the help window"
    ink=$(/usr/bin/convert "$work/$2-help.png" -colorspace Gray -threshold 60% -negate \
        -format '%[fx:mean*1000]' info:) || fail "cannot measure the help window's screenshot"
    ink=${ink%.*}
    [ "$ink" -ge 40 ] ||
        fail "the help window shows no document (dark pixels: $ink per mille; see $2-help.png)"
    xdotool key Escape
    wait_no_window '^Kelvane ヘルプ$'
}

# quit_kelvane: ends Kelvane through its File menu and waits for its window
# to go.
quit_kelvane() {
    xdotool windowfocus --sync "$KWIN" 2>/dev/null || true
    xdotool key alt+f
    sleep 0.5
    xdotool key x
    wait_no_window '^Kelvane$'
}
