# Helpers for the end-to-end scripts: start Kelvane, find its window, type,
# take screenshots. Every helper fails the test with a message.

# e2e_begin KELVANE WORK FOLDER...: the start of every script: the program
# under test, a fresh work folder, and the folders named below it.
e2e_begin() {
    KELVANE=$1
    work=$2
    shift 2
    rm -rf "$work"
    mkdir -p "$work"
    for folder in "$@"; do
        mkdir -p "$work/$folder"
    done
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# start_kelvane WORKDIR ARGS...: starts Kelvane with an empty configuration
# folder inside WORKDIR and waits for its main window; sets KPID and KWIN.
start_kelvane() {
    work=$1
    shift
    export XDG_CONFIG_HOME="$work/config"
    export QT_QPA_PLATFORM=xcb
    export LANG=C.UTF-8
    # A display server that has just come up may refuse the first
    # connection now and then: such a start is tried again.
    for attempt in 1 2 3; do
        "$KELVANE" "$@" >"$work/kelvane.log" 2>&1 &
        KPID=$!
        KWIN=""
        for _ in $(seq 1 100); do
            KWIN=$(xdotool search --pid "$KPID" --onlyvisible --name 'Kelvane|.' 2>/dev/null | head -n 1) || true
            [ -n "$KWIN" ] && break
            kill -0 "$KPID" 2>/dev/null || break
            sleep 0.1
        done
        [ -n "$KWIN" ] && break
        kill -0 "$KPID" 2>/dev/null && break
        grep -q 'could not connect to display' "$work/kelvane.log" && [ "$attempt" -lt 3 ] ||
            fail "Kelvane ended at start: $(cat "$work/kelvane.log")"
        sleep 1
    done
    [ -n "$KWIN" ] || fail "no Kelvane window appeared"
    xdotool windowfocus --sync "$KWIN" 2>/dev/null || xdotool windowfocus "$KWIN"
    sleep 0.5
}

# focus the main window again (a dialog may have taken it)
refocus() {
    xdotool windowfocus --sync "$KWIN" 2>/dev/null || xdotool windowfocus "$KWIN"
    sleep 0.2
}

# screenshot FILE: the whole screen; fails when it is one flat colour.
screenshot() {
    import -window root "$1" || fail "screenshot failed"
    colours=$(/usr/bin/convert "$1" -format '%k' info:)
    [ "$colours" -gt 8 ] || fail "screenshot $1 is blank ($colours colours)"
}

# file_menu KEY: opens the File menu with Alt+F and picks the item whose
# access key is KEY.
file_menu() {
    refocus
    xdotool key alt+f
    sleep 0.5
    xdotool key "$1"
}

# exit_through_menu: File, then Exit (X); waits for Kelvane to end.
exit_through_menu() {
    file_menu x
    wait_exit
}

# wait_exit: waits up to 10 s for Kelvane to end.
wait_exit() {
    for _ in $(seq 1 100); do
        kill -0 "$KPID" 2>/dev/null || { wait "$KPID"; return 0; }
        sleep 0.1
    done
    kill "$KPID" 2>/dev/null
    fail "Kelvane did not end"
}

# wait_for_file FILE WHY [TENTHS]: waits up to TENTHS tenths of a second (10 s
# when not given) until FILE exists; fails with WHY and what its folder holds.
wait_for_file() {
    for _ in $(seq 1 "${3:-100}"); do
        [ -f "$1" ] && return 0
        sleep 0.1
    done
    fail "$2 (in $(dirname "$1"): $(ls "$(dirname "$1")" | tr '\n' ' '))"
}

# wait_for_text FILE PATTERN: waits up to 10 s until FILE holds PATTERN (grep -F).
wait_for_text() {
    for _ in $(seq 1 100); do
        grep -qF -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "$1 never held: $2"
}

# wait_window NAME: waits up to 10 s for a visible Kelvane window whose title
# matches NAME; sets WIN to it.
wait_window() {
    for _ in $(seq 1 100); do
        WIN=$(xdotool search --all --pid "$KPID" --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
        [ -n "$WIN" ] && return 0
        sleep 0.1
    done
    fail "no window titled $1"
}

# window_gone NAME: waits up to 10 s until no visible Kelvane window is titled NAME.
window_gone() {
    for _ in $(seq 1 100); do
        xdotool search --all --pid "$KPID" --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "the window $1 stayed open"
}

# wait_run_end WHAT: waits up to 30 s until the run is over (Kelvane has no
# child left); WHAT names the command in the failure.
wait_run_end() {
    for _ in $(seq 1 300); do
        pgrep -P "$KPID" >/dev/null || return 0
        sleep 0.1
    done
    fail "$1 did not end"
}

# wait_for_box: waits up to 30 s, while the run goes on, for a message box
# (a second window titled Kelvane beside the main one); sets BOX to it. Fails
# when Kelvane ends meanwhile.
wait_for_box() {
    BOX=""
    for _ in $(seq 1 300); do
        BOX=$(xdotool search --pid "$KPID" --onlyvisible --name '^Kelvane$' 2>/dev/null | grep -v "^$KWIN\$" | head -n 1) || true
        [ -n "$BOX" ] && return 0
        kill -0 "$KPID" 2>/dev/null || fail "Kelvane ended during the run: $(tail -n 5 "$work/kelvane.log")"
        sleep 0.1
    done
    fail "no message box appeared"
}

# run_line TEXT: clicks into the command line, replaces its text and runs it.
run_line() {
    refocus
    xdotool mousemove --window "$KWIN" 200 38 click 1
    sleep 0.2
    xdotool key ctrl+a
    xdotool type --delay 5 "$1"
    xdotool key Return
}

# geometry WINDOW: sets X, Y, WIDTH and HEIGHT of the window.
geometry() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
}

# exit_cleanly: ends Kelvane through its File menu and fails unless it
# exits with 0 within 10 s.
exit_cleanly() {
    file_menu x
    for _ in $(seq 1 100); do
        kill -0 "$KPID" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$KPID" 2>/dev/null; then
        kill "$KPID"
        fail "Kelvane did not end"
    fi
    status=0
    wait "$KPID" || status=$?
    [ "$status" -eq 0 ] || fail "Kelvane exited with status $status"
}

# save_results PATH: File, Save (S), the path typed into the dialog's name
# field; waits until PATH exists.
save_results() {
    rm -f "$1"
    file_menu s
    wait_window '実行結果の保存'
    sleep 0.5
    xdotool key ctrl+a
    xdotool type --delay 10 "$1"
    sleep 0.3
    xdotool key Return
    # A completion list may take the first Return; a second one then takes the
    # name, once the dialog is seen still open after the file did not come (a
    # Return sent while it closes would reach the panes).
    for i in $(seq 1 100); do
        [ -f "$1" ] && return 0
        if [ "$i" = 10 ] && xdotool search --pid "$KPID" --onlyvisible --name '実行結果の保存' >/dev/null 2>&1; then
            xdotool key Return
        fi
        sleep 0.1
    done
    fail "no file $1 saved"
}

# close_window_with KEY NAME: presses KEY and waits until the window titled
# NAME is gone; a file dialog's completion list may take the first press.
close_window_with() {
    xdotool key "$1"
    sleep 0.5
    if xdotool search --all --pid "$KPID" --onlyvisible --name "$2" >/dev/null 2>&1; then
        xdotool key "$1"
    fi
    window_gone "$2"
}

# choose_work_folder PATH: File, "作業フォルダ", PATH typed into the picker and taken.
# The picker's OK may stay greyed out for a typed folder that its file list
# had not looked up yet; the folder typed anew is then taken.
choose_work_folder() {
    file_menu w
    wait_window '作業フォルダの選択'
    for _ in 1 2 3; do
        xdotool key ctrl+a
        xdotool type --delay 20 "$1"
        sleep 0.3
        xdotool key Return
        sleep 1
        xdotool search --all --pid "$KPID" --onlyvisible --name '作業フォルダの選択' >/dev/null 2>&1 ||
            return 0
    done
    fail "the window 作業フォルダの選択 stayed open"
}

# set_editor TEMPLATE [SHOT]: types TEMPLATE into the tag jump editor setting
# (the Tools menu with Alt+T, then the setting with its access key T), takes
# the screenshot SHOT of the dialog when one is named, and closes it with
# Return.
set_editor() {
    xdotool key alt+t
    sleep 0.5
    xdotool key t
    wait_window 'タグジャンプエディタ設定'
    xdotool type --delay 20 "$1"
    sleep 0.3
    [ -z "${2:-}" ] || screenshot "$2"
    xdotool key Return
}

# start_a11y_bus: the accessibility bus that Qt and read_tree talk to, inside
# the private session bus the script runs in (see the scripts' first lines);
# ended when the script exits.
start_a11y_bus() {
    [ -x /usr/libexec/at-spi-bus-launcher ] || fail "at-spi2-core is not installed"
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/bus.log" 2>&1 &
    BUS=$!
    trap 'kill "$BUS" 2>/dev/null || true' EXIT
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}

# read_tree ARGS...: what assistive technology reads of Kelvane (atspi_read.py).
read_tree() {
    /usr/bin/python3 "$(dirname "$0")/atspi_read.py" "$@"
}
