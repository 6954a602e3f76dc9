# Short output through the real window:
# - a line of letters that fills a row of the upper pane exactly, then one
#   invalid byte (or the first two bytes of a three-byte character) at the
#   very end of the output: the pane draws the replacement character on a
#   second row, and the status bar says 2 lines, as it does for "a", LF, "b";
# - Shift_JIS 日本語 of six bytes (printf '\x93\xfa\x96\x7b\x8c\xea\n') and
#   EUC-JP これ of four bytes, under the automatic encoding: the pane shows
#   exactly what it shows for the same text in UTF-8.
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@"

# letters.sh COUNT BYTES: COUNT letters a, then BYTES through printf (its
# escapes); then the file done, which tells that the output is all written.
cat >"$work/letters.sh" <<'SCRIPT'
head -c "$1" /dev/zero | tr '\0' a
/usr/bin/printf "$2"
touch "$(dirname "$0")/done"
SCRIPT

start_kelvane "$work"
# Wide enough for the status bar's panels to keep their widths.
xdotool windowsize --sync "$KWIN" 900 500 2>/dev/null || xdotool windowsize "$KWIN" 900 500
sleep 0.5
geometry "$KWIN"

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
# run_line (lib.sh) types into a command line that is split by the Windows
# run-time rules: backslashes stay as they are.
# letters NAME COUNT BYTES: runs letters.sh, waits until the run has ended
# (its line count shows; the counts are cleared when a run starts) and takes
# the shot NAME.
letters() {
    rm -f "$work/done"
    run_line "sh $work/letters.sh $2 $3"
    wait_for_file "$work/done" "letters.sh $2 $3 did not run"
    for _ in $(seq 1 100); do
        shot "$1"
        [ "$(/usr/bin/convert "$work/$1-count.png" -format '%k' info:)" -gt 4 ] && return 0
        sleep 0.1
    done
    fail "no line count shown after letters.sh $2 $3"
}
# shows NAME REF WHAT TEXT: waits up to 10 s until the crop WHAT of the shot
# NAME is REF's; fails saying TEXT.
shows() {
    for _ in $(seq 1 50); do
        shot "$1"
        same "$1" "$2" "$3" && return 0
        sleep 0.2
    done
    fail "$4"
}

# ---- the count of a cut or invalid character at the end
letters one_line 1 '""'
letters two_lines 1 '\nb'
same one_line two_lines count && fail "the line count panel shows 1 and 2 alike"

# The letters a row holds: the most that still give one line.
low=1
high=600
while [ $((high - low)) -gt 1 ]; do
    mid=$(((low + high) / 2))
    letters probe "$mid" '""'
    if same probe one_line count; then low=$mid; else high=$mid; fi
done
[ "$low" -gt 10 ] && [ "$low" -lt 590 ] || fail "no row width found ($low letters)"
echo "a row holds $low letters"

for tail in 'ff:\xff' 'e381:\xe3\x81'; do
    name=${tail%%:*}
    letters "tail_$name" "$low" "${tail#*:}"
    same "tail_$name" two_lines count ||
        fail "$low letters and a cut or invalid character ($name) are not counted as 2 lines"
done

# ---- short Shift_JIS and EUC-JP under the automatic encoding
letters nihongo_utf8 0 '\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\n'
run_line 'printf \x93\xfa\x96\x7b\x8c\xea\n'
shows nihongo_sjis nihongo_utf8 pane "six bytes of Shift_JIS are not shown as 日本語"

letters kore_utf8 0 '\xe3\x81\x93\xe3\x82\x8c'
run_line 'printf \xa4\xb3\xa4\xec'
shows kore_eucjp kore_utf8 pane "four bytes of EUC-JP are not shown as これ"

exit_through_menu
echo "e2e short output: ok"
