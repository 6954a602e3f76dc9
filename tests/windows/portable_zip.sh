# The portable zip under Wine: unpacked into a folder whose name is Japanese
# and holds a blank, its Kelvane.exe starts from there, runs a command
# through the tessaly.exe beside it and opens its help.
# Arguments: WINE ZIP WORK_FOLDER.
set -eu
WINE=$1
ZIP=$2
work=$3
rm -rf "$work"
mkdir -p "$work"

. "$(dirname "$0")/installed_window.sh"
. "$(dirname "$0")/wine_session.sh"
export LC_ALL=ja_JP.UTF-8

folder="$WINEPREFIX/drive_c/ツール 置き場"
mkdir -p "$folder"
(cd "$folder" && cmake -E tar xf "$ZIP") || fail "cannot unpack $ZIP"
exe=$(find "$folder" -name Kelvane.exe)
[ -n "$exe" ] || fail "no Kelvane.exe in $ZIP"
[ -f "$(dirname "$exe")/tessaly.exe" ] || fail "no tessaly.exe beside Kelvane.exe in $ZIP"

seed_history 'cmd /c echo 日本語 & echo エラー 1>&2 & mkdir C:\users\Public\portable-run'
"$WINE" "$(
    "$WINE" winepath -w "$exe" 2>/dev/null | tr -d '\r'
)" >"$work/kelvane.log" 2>&1 &
run_and_check_help "$WINEPREFIX/drive_c/users/Public/portable-run" portable
quit_kelvane
echo "Windows portable zip test: ok"
