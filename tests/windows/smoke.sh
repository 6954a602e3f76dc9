# Kelvane.exe under Wine, through its real window: it starts with a history
# in the registry, F5 runs its Japanese command line through tessaly.exe, both
# panes and their counts show, the result is saved through the File menu and
# compared byte for byte with what the command writes, a typed command runs,
# the program ends through its menu, and the history is read back from the
# registry. (xdotool cannot type Japanese into Wine, so the Japanese line
# comes from the registry.) Arguments: WINE KELVANE_EXE WORK_FOLDER.
set -eu
WINE=$1
EXE=$2
work=$3
rm -rf "$work"
mkdir -p "$work"

. "$(dirname "$0")/wine_session.sh"

fail() {
    echo "FAIL: $*" >&2
    [ -n "${WPID:-}" ] && kill "$WPID" 2>/dev/null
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

export LC_ALL=ja_JP.UTF-8
line='cmd /c echo 日本語 & echo err 1>&2'
key='HKCU\Software\Halvern\Kelvane\1.0\RecentList'
"$WINE" reg add "$key" /v FileCount /t REG_DWORD /d 10 /f >/dev/null 2>&1
"$WINE" reg add "$key" /v File-0 /t REG_SZ /d "$line" /f >/dev/null 2>&1

# What the command writes when the launcher beside Kelvane.exe starts it,
# for the comparison below.
"$WINE" "$(dirname "$EXE")/tessaly.exe" cmd /c echo 日本語 '&' echo err '1>&2' \
    >"$work/out.bin" 2>"$work/err.bin" || fail "tessaly.exe did not run the command"

"$WINE" "$EXE" >"$work/kelvane.log" 2>&1 &
WPID=$!
wait_window '^Kelvane$'
KWIN=$WIN
sleep 1
xdotool windowfocus --sync "$KWIN" 2>/dev/null || xdotool windowfocus "$KWIN"
sleep 0.5
xdotool key F5
sleep 3
shot "$work/run.png"

# File, Save (S): the dialog's name field takes a Windows path.
target=$("$WINE" winepath -w "$work/result.txt" 2>/dev/null | tr -d '\r')
xdotool key alt+f
sleep 0.5
xdotool key s
wait_window '実行結果の保存'
sleep 1
xdotool key ctrl+a
xdotool type --delay 20 "$target"
sleep 0.5
xdotool key Return
for i in $(seq 1 100); do
    [ -f "$work/result.txt" ] && break
    if [ "$i" = 20 ] && xdotool search --onlyvisible --name '実行結果の保存' >/dev/null 2>&1; then
        xdotool key Return # a completion list took the first Return
    fi
    sleep 0.1
done
[ -f "$work/result.txt" ] || fail "no result saved as $target"

# Both panes: standard output, the separator, standard error, as collected.
{
    cat "$work/out.bin"
    printf '\r\n'
    cat "$work/err.bin"
} >"$work/expected.txt"
[ -s "$work/out.bin" ] && [ -s "$work/err.bin" ] || fail "cmd wrote nothing"
cmp "$work/result.txt" "$work/expected.txt" ||
    fail "saved bytes differ: $(od -c "$work/result.txt" | head -n 5)"

# A typed command line runs too.
xdotool windowfocus --sync "$KWIN" 2>/dev/null || true
xdotool key ctrl+k
sleep 0.3
xdotool mousemove --window "$KWIN" 300 38 click 1
sleep 0.3
xdotool type --delay 40 'cmd /c echo typed-line'
xdotool key Return
sleep 2
shot "$work/typed.png"

xdotool key alt+f
sleep 0.5
xdotool key x
for _ in $(seq 1 150); do
    kill -0 "$WPID" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$WPID" 2>/dev/null && fail "Kelvane.exe did not end"
WPID=""

"$WINE" reg query "$key" >"$work/history.txt" 2>&1 || fail "no history in the registry"
iconv -f CP932 -t UTF-8 "$work/history.txt" >"$work/history-utf8.txt" || cp "$work/history.txt" "$work/history-utf8.txt"
grep -q 'File-0.*cmd /c echo typed-line' "$work/history-utf8.txt" ||
    fail "the typed line is not first in the history: $(cat "$work/history-utf8.txt")"
grep -qF "$line" "$work/history-utf8.txt" ||
    fail "the Japanese line left the history: $(cat "$work/history-utf8.txt")"
echo "Windows smoke test: ok"
