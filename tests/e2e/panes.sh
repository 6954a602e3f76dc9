# The result panes through the real window:
# - output shows while the command runs: a line, six seconds of sleep, then
#   another; the pane is seen (screenshot) and saved during the sleep, and the
#   file holds the first line only;
# - Shift-JIS output is shown by the automatic choice exactly as when Shift_JIS
#   is chosen in Edit > 文字コード, and differently as EUC-JP; EUC-JP output is
#   detected the same way;
# - an unedited pane saves the collected bytes exactly;
# - typing into the pane makes it editable, Edit > Undo takes the typing back,
#   and an edited Shift-JIS pane saves in Shift-JIS;
# - gcc's coloured diagnostics are drawn in colour (the escapes stay in the
#   saved bytes, not on screen).
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@"
command -v gcc >/dev/null || fail "gcc is not installed"
command -v iconv >/dev/null || fail "iconv is not installed"

# shot NAME: the main window alone; crop NAME: the upper pane's text area of it.
shot() {
    import -window "$KWIN" "$work/$1.png" || fail "screenshot $1 failed"
}
crop() {
    /usr/bin/convert "$work/$1.png" -crop 560x150+4+62 +repage "$work/$1-pane.png"
}
# same A B: whether two pane crops are identical.
same() {
    [ "$(/usr/bin/compare -metric AE "$work/$1-pane.png" "$work/$2-pane.png" null: 2>&1)" = 0 ]
}
# colours NAME: distinct colours in the pane crop.
colours() {
    /usr/bin/convert "$work/$1-pane.png" -format '%k' info:
}
# encoding KEY: Edit > 文字コード (M) > the item with access key KEY.
encoding() {
    refocus
    xdotool key alt+e
    sleep 0.4
    xdotool key m
    sleep 0.3
    xdotool key "$1"
    sleep 0.5
}

text='日本語のテキストを表示します。
コンパイラのメッセージ：ファイルが見つかりません
警告：変数が使われていません'
printf '%s\n' "$text" | iconv -f UTF-8 -t SHIFT_JIS >"$work/sjis.txt"
printf '%s\n' "$text" | iconv -f UTF-8 -t EUC-JP >"$work/eucjp.txt"
printf 'int main(void) { return undeclared_name; }\n' >"$work/bad.c"

start_kelvane "$work"

# ---- live output
run_line "sh -c \"echo first-line; sleep 6; echo second-line\""
sleep 1.2
shot live
crop live
[ "$(colours live)" -gt 4 ] || fail "nothing in the pane while the command runs"
save_results "$work/live.txt"
printf 'first-line\n\n' | cmp -s - "$work/live.txt" ||
    fail "saved during the run: $(od -c "$work/live.txt" | head -n 3)"
sleep 4
shot live_end

# ---- Shift-JIS and EUC-JP, automatic and chosen
run_line "cat $work/sjis.txt"
sleep 1.5
shot sjis_auto
crop sjis_auto
save_results "$work/sjis_saved.txt"
# The bytes as collected, then the one LF between the panes (stderr is empty).
printf '%s\n' "$text" | iconv -f UTF-8 -t SHIFT_JIS >"$work/expected.txt"
printf '\n' >>"$work/expected.txt"
cp "$work/expected.txt" "$work/sjis_expected.txt"
cmp -s "$work/sjis_expected.txt" "$work/sjis_saved.txt" || fail "Shift-JIS output not saved byte for byte"
encoding e
shot sjis_as_eucjp
crop sjis_as_eucjp
encoding s
shot sjis_chosen
crop sjis_chosen
same sjis_auto sjis_chosen || fail "automatic choice differs from Shift_JIS"
same sjis_auto sjis_as_eucjp && fail "EUC-JP shows Shift-JIS text as Shift_JIS does"
encoding a

run_line "cat $work/eucjp.txt"
sleep 1.5
shot eucjp_auto
crop eucjp_auto
same sjis_auto eucjp_auto || fail "EUC-JP output not shown as the same text"

# ---- editing and undo in a Shift-JIS pane, saved in Shift-JIS
run_line "cat $work/sjis.txt"
sleep 1.5
# A click below the text puts the caret at its end; typing starts editing.
xdotool mousemove --window "$KWIN" 300 200 click 1
sleep 0.3
xdotool type --delay 20 "Added"
sleep 0.3
shot edited
save_results "$work/edited.txt"
printf '%s\nAdded\n' "$text" | iconv -f UTF-8 -t SHIFT_JIS >"$work/expected.txt"
cmp -s "$work/expected.txt" "$work/edited.txt" ||
    fail "edited pane not saved in Shift-JIS: $(od -c "$work/edited.txt" | tail -n 3)"
xdotool mousemove --window "$KWIN" 300 200 click 1
# Edit menu (Alt+E), Undo with its access key U.
xdotool key alt+e
sleep 0.4
xdotool key u
sleep 0.3
shot undone
save_results "$work/undone.txt"
cmp -s "$work/sjis_expected.txt" "$work/undone.txt" ||
    fail "undo did not restore the text: $(od -c "$work/undone.txt" | tail -n 3)"

# ---- gcc's colours
run_line "gcc -fdiagnostics-color=always -c $work/bad.c -o $work/bad.o"
sleep 3
shot gcc
/usr/bin/convert "$work/gcc.png" -crop 620x60+4+298 +repage "$work/gcc-pane.png"
saturation=$(/usr/bin/convert "$work/gcc-pane.png" -colorspace HSL -channel G -separate \
    -format '%[fx:maxima]' info:)
awk "BEGIN { exit !($saturation > 0.4) }" || fail "gcc's message shows no colour ($saturation)"
save_results "$work/gcc.txt"
grep -q "$(printf '\033')\[" "$work/gcc.txt" || fail "the escape sequences were not kept"

exit_through_menu
echo "e2e panes: ok"
