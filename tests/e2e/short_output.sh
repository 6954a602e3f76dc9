# Short output through the real window:
# - a line of letters that fills a row of the upper pane exactly, then one
#   invalid byte (or the first two bytes of a three-byte character) at the
#   very end of the output: the pane draws the replacement character on a
#   second row, and the status bar says 2 lines, as it does for "a", LF, "b";
# - Shift_JIS 日本語 of six bytes (printf '\x93\xfa\x96\x7b\x8c\xea\n') and
#   EUC-JP これ of four bytes, under the automatic encoding: the pane shows
#   exactly what it shows for the same text in UTF-8.
set -eu
KELVANE=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
. "$(dirname "$0")/lib.sh"

# letters COUNT TAIL: COUNT letters a, then TAIL (printf's octal escapes).
cat >"$work/letters.sh" <<'SCRIPT'
head -c "$1" /dev/zero | tr '\0' a
printf "$2"
SCRIPT
printf '日本語\n' >"$work/nihongo.txt"
printf 'これ' >"$work/kore.txt"

start_kelvane "$work"
# Wide enough for the status bar's panels to keep their widths.
xdotool windowsize --sync "$KWIN" 900 500 2>/dev/null || xdotool windowsize "$KWIN" 900 500
sleep 0.5
geometry "$KWIN"

# run_line TEXT: replaces the command line's text and runs it, then waits
# long enough for a short command to end and its line count to show. The
# command line is split by the Windows run-time rules: backslashes stay.
run_line() {
    refocus
    xdotool mousemove --window "$KWIN" 200 38 click 1
    sleep 0.2
    xdotool key ctrl+a
    xdotool type --delay 5 "$1"
    xdotool key Return
    sleep 1.2
}
# shot NAME: the window; NAME-count.png its standard output's line count, and
# NAME-pane.png the upper pane's first rows.
shot() {
    import -window "$KWIN" "$work/$1.png" || fail "screenshot $1 failed"
    /usr/bin/convert "$work/$1.png" -crop 90x16+182+$((HEIGHT - 18)) +repage "$work/$1-count.png"
    /usr/bin/convert "$work/$1.png" -crop 560x60+4+62 +repage "$work/$1-pane.png"
}
# same A B WHAT: whether two crops (WHAT: count or pane) are identical.
same() {
    [ "$(/usr/bin/compare -metric AE "$work/$1-$3.png" "$work/$2-$3.png" null: 2>&1)" = 0 ]
}

# ---- the count of a cut or invalid character at the end
run_line "printf a"
shot one_line
run_line "printf a\\nb"
shot two_lines
same one_line two_lines count && fail "the line count panel shows 1 and 2 alike"

# The letters a row holds: the most that still give one line.
low=1
high=600
while [ $((high - low)) -gt 1 ]; do
    mid=$(((low + high) / 2))
    run_line "sh $work/letters.sh $mid \"\""
    shot probe
    if same probe one_line count; then low=$mid; else high=$mid; fi
done
[ "$low" -gt 10 ] && [ "$low" -lt 590 ] || fail "no row width found ($low letters)"
echo "a row holds $low letters"

for tail in 'ff:\377' 'e381:\343\201'; do
    name=${tail%%:*}
    run_line "sh $work/letters.sh $low ${tail#*:}"
    shot "tail_$name"
    same "tail_$name" two_lines count ||
        fail "$low letters and a cut or invalid character ($name) are not counted as 2 lines"
done

# ---- short Shift_JIS and EUC-JP under the automatic encoding
run_line "cat $work/nihongo.txt"
shot nihongo_utf8
run_line "printf \\x93\\xfa\\x96\\x7b\\x8c\\xea\\n"
shot nihongo_sjis
same nihongo_sjis nihongo_utf8 pane || fail "six bytes of Shift_JIS are not shown as 日本語"

run_line "cat $work/kore.txt"
shot kore_utf8
run_line "printf \\xa4\\xb3\\xa4\\xec"
shot kore_eucjp
same kore_eucjp kore_utf8 pane || fail "four bytes of EUC-JP are not shown as これ"

exit_through_menu
echo "e2e short output: ok"
