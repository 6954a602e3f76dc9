# The installer under Wine, in a fresh prefix: a silent install (/S); the
# installed Kelvane.exe, started through the Start-menu shortcut, runs a
# command through the tessaly.exe beside it and opens its help; the entry of
# "Apps & features" holds the version; the installed files are those of the
# portable zip; a silent uninstall leaves no file and no key of the program's
# own and keeps the user's settings. Then the PATH option: /PATH puts the bin
# folder on the system PATH (ruvek runs by its name), the uninstaller takes
# it off again and, asked with /REMOVESETTINGS, removes the settings; a PATH
# too long to edit safely is left as it was. Last, the installer's and the
# uninstaller's pages through their windows, their options ticked by keys.
# Arguments: WINE INSTALLER ZIP VERSION WORK_FOLDER.
set -eu
WINE=$1
INSTALLER=$2
ZIP=$3
KELVANE_VERSION=$4
work=$5
rm -rf "$work"
mkdir -p "$work"

. "$(dirname "$0")/installed_window.sh"
. "$(dirname "$0")/wine_session.sh"
export LC_ALL=ja_JP.UTF-8

drive_c="$WINEPREFIX/drive_c"
dir="$drive_c/Program Files/Kelvane"
uninst='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelvane'
envkey='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
settings='HKCU\Software\Halvern\Kelvane'
lnk="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Kelvane.lnk"

# What the prefix holds, to compare before the install and after the
# uninstall: the files under C:\ (without the temporary files of the user and
# of Windows), and the machine's and the user's software keys.
snapshot() {
    (cd "$drive_c" && find . | grep -v -e '^\./users/[^/]*/Temp' -e '^\./windows/temp' | LC_ALL=C sort) >"$work/$1-files.txt"
    "$WINE" reg export 'HKLM\Software' "$work/$1-hklm.reg" /y >/dev/null 2>&1
    "$WINE" reg export 'HKCU\Software' "$work/$1-hkcu.reg" /y >/dev/null 2>&1
    "$WINE" reg query "$envkey" /v Path >"$work/$1-path.txt" 2>&1 || true
}
# A registry export as text, without the keys that are the user's: Kelvane's
# settings, and the state of Qt's file dialog, kept for every Qt program that
# names no maker.
reg_text() {
    iconv -f UTF-16LE -t UTF-8 "$1" | tr -d '\r' |
        awk '/^\[/ { skip = $0 ~ /\\Software\\(Halvern|QtProject)(\\|\])/ } !skip'
}
# Compares a snapshot with the one before the install: no file is left or
# gone, PATH is as it was, and no key or value names Kelvane. (Wine fills in
# keys of its own as it goes, so the registry is searched, not compared.)
same_as_before() {
    diff "$work/before-files.txt" "$work/$1-files.txt" || fail "$1: files left or removed"
    diff "$work/before-path.txt" "$work/$1-path.txt" || fail "$1: PATH is not as it was"
    for hive in hklm hkcu; do
        if reg_text "$work/$1-$hive.reg" | grep -i -B3 kelvane; then
            fail "$1: registry keys left (above)"
        fi
    done
}
installer_w=$("$WINE" winepath -w "$INSTALLER" 2>/dev/null | tr -d '\r')
run_installer() {
    "$WINE" "$installer_w" /S "$@" || fail "the silent install $* failed"
    [ -f "$dir/uninstall.exe" ] || fail "the install $* wrote no uninstaller"
}
run_uninstaller() {
    "$WINE" "C:\\Program Files\\Kelvane\\uninstall.exe" /S "$@" ||
        fail "the uninstaller did not start"
    # The uninstaller runs on from a copy of itself in the temporary folder.
    for _ in $(seq 1 300); do
        [ ! -e "$dir" ] && ! "$WINE" reg query "$uninst" >/dev/null 2>&1 && break
        sleep 0.2
    done
    [ ! -e "$dir" ] || fail "the uninstaller left $(cd "$dir" && find .)"
    "$WINE" reg query "$uninst" >/dev/null 2>&1 && fail "the uninstaller left its key $uninst"
    [ ! -e "$lnk" ] || fail "the uninstaller left the Start-menu shortcut"
    sleep 2 # its copy in the temporary folder ends
}

# --- silent install, the program through its shortcut, silent uninstall -----
seed_history 'cmd /c echo 日本語 & echo エラー 1>&2 & mkdir C:\users\Public\installed-run'
snapshot before
run_installer
for f in bin/Kelvane.exe bin/tessaly.exe bin/ruvek.exe share/kelvane/help.html; do
    [ -f "$dir/$f" ] || fail "not installed: $f"
done

# The entry of "Apps & features".
"$WINE" reg query "$uninst" 2>&1 | tr -d '\r' >"$work/uninstall-key.txt" || fail "no key $uninst"
for want in 'DisplayName *REG_SZ *Kelvane$' "DisplayVersion *REG_SZ *$KELVANE_VERSION\$" \
    'Publisher *REG_SZ *Kelvane developers$' \
    'DisplayIcon *REG_SZ *C:\\Program Files\\Kelvane\\share\\kelvane\\kelvane.ico$' \
    'UninstallString *REG_SZ *"C:\\Program Files\\Kelvane\\uninstall.exe"$' \
    'EstimatedSize *REG_DWORD *0x[0-9a-f]'; do
    grep -q "$want" "$work/uninstall-key.txt" ||
        fail "the uninstall key lacks $want: $(cat "$work/uninstall-key.txt")"
done
# Its size is that of the installed files, in KiB.
size=$(sed -n 's/.*EstimatedSize *REG_DWORD *//p' "$work/uninstall-key.txt")
actual=$(du -sk --apparent-size "$dir" | cut -f1)
[ $((size)) -ge $((actual * 9 / 10)) ] && [ $((size)) -le $((actual * 11 / 10)) ] ||
    fail "EstimatedSize $((size)) KiB, the installed files take $actual KiB"
# Without /PATH the PATH stays as it was.
"$WINE" reg query "$envkey" /v Path >"$work/installed-path.txt" 2>&1
cmp -s "$work/before-path.txt" "$work/installed-path.txt" || fail "a default install changed PATH"

# The installed files are those of the portable zip, the uninstaller aside.
mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$ZIP") || fail "cannot unpack $ZIP"
(cd "$work/zip"/* && find . -type f | LC_ALL=C sort) >"$work/zip-files.txt"
(cd "$dir" && find . -type f ! -name uninstall.exe | LC_ALL=C sort) >"$work/installed-files.txt"
diff "$work/zip-files.txt" "$work/installed-files.txt" || fail "the installer and the zip hold other files"
while read -r f; do
    cmp -s "$work/zip"/*/"$f" "$dir/$f" || fail "$f differs between the installer and the zip"
done <"$work/zip-files.txt"

# The shortcut names the installed Kelvane.exe; the shell starts it from there.
[ -f "$lnk" ] || fail "no Start-menu shortcut"
strings -a "$lnk" | grep -qF 'C:\Program Files\Kelvane\bin\Kelvane.exe' ||
    fail "the shortcut does not name the installed Kelvane.exe: $(strings -a "$lnk")"
"$WINE" start /unix "$lnk" >"$work/kelvane.log" 2>&1 || fail "the shell did not open the shortcut"
run_and_check_help "$drive_c/users/Public/installed-run" installed
quit_kelvane
rmdir "$drive_c/users/Public/installed-run"

run_uninstaller
snapshot after
# The settings are the user's: they stay unless asked for.
"$WINE" reg query "$settings\\1.0\\RecentList" >/dev/null 2>&1 ||
    fail "the uninstaller removed the user's settings unasked"
same_as_before after

# --- the PATH option; the settings removed when asked ------------------------
run_installer /PATH
path=$("$WINE" reg query "$envkey" /v Path 2>&1 | tr -d '\r')
printf "%s\n" "$path" | grep -qF ';C:\Program Files\Kelvane\bin' || fail "/PATH did not add the bin folder: $path"
out=$("$WINE" cmd /c ruvek --version 2>&1 | tr -d '\r') || fail "ruvek is not found on PATH: $out"
printf "%s\n" "$out" | grep -q "$KELVANE_VERSION" || fail "ruvek --version said: $out"
# A second install finds the folder on PATH and adds it no more.
run_installer /PATH
[ "$("$WINE" reg query "$envkey" /v Path 2>&1 | tr -d '\r')" = "$path" ] || fail "a second /PATH install changed PATH again"
run_uninstaller /REMOVESETTINGS
snapshot removed
"$WINE" reg query "$settings" >/dev/null 2>&1 && fail "/REMOVESETTINGS left the settings"
same_as_before removed

# --- a PATH longer than the installer can hold is not touched ----------------
path_now() {
    "$WINE" reg query "$envkey" /v Path 2>&1 | tr -d '\r'
}
long="C:\\$(printf 'x%.0s' $(seq 1 1100))"
# Grown long after the install: the uninstaller leaves the folder on it.
run_installer /PATH
value=$(path_now | sed -n 's/.*REG_EXPAND_SZ *//p')
"$WINE" reg add "$envkey" /v Path /t REG_EXPAND_SZ /d "$value;$long" /f >/dev/null 2>&1
before=$(path_now)
run_uninstaller
[ "$(path_now)" = "$before" ] || fail "the uninstaller changed a PATH too long to edit: $(path_now)"
# Long before the install: the installer leaves it as it is.
"$WINE" reg add "$envkey" /v Path /t REG_EXPAND_SZ /d "%SystemRoot%\\system32;$long" /f >/dev/null 2>&1
before=$(path_now)
run_installer /PATH
[ "$(path_now)" = "$before" ] || fail "the installer changed a PATH too long to edit: $(path_now)"
run_uninstaller
[ "$(path_now)" = "$before" ] || fail "the uninstaller changed a PATH too long to edit: $(path_now)"

# --- the wizards' pages, through their real windows --------------------------
# The installer, with PATH as it was: the folder page, then the components, where the PATH option
# is ticked (it starts unticked), then the finish page.
value=$(tr -d '\r' <"$work/before-path.txt" | sed -n 's/.*REG_EXPAND_SZ *//p')
"$WINE" reg add "$envkey" /v Path /t REG_EXPAND_SZ /d "$value" /f >/dev/null 2>&1
"$WINE" "$installer_w" >/dev/null 2>&1 &
wizard() {
    wait_window "$1"
    xdotool windowfocus --sync "$WIN" 2>/dev/null || xdotool windowfocus "$WIN"
    sleep 1
}
wizard '^Kelvane .* セットアップ'
xdotool key Return
sleep 1
xdotool key Down space
sleep 0.5
shot "$work/wizard-components.png"
xdotool key Return
wait_for "$dir/uninstall.exe" "the installer's wizard installed nothing"
sleep 2
shot "$work/wizard-finish.png"
xdotool key Return
wait_no_window '^Kelvane .* セットアップ'
path_now | grep -qF ';C:\Program Files\Kelvane\bin' || fail "the ticked PATH option added nothing: $(path_now)"
# The uninstaller: the confirmation, then the components, where the removal
# of the settings is ticked.
seed_history 'cmd /c echo wizard'
"$WINE" "C:\\Program Files\\Kelvane\\uninstall.exe" >/dev/null 2>&1
wizard '^Kelvane .* アンインストール'
xdotool key Return
sleep 1
xdotool key Down space
sleep 0.5
shot "$work/wizard-uninstall.png"
xdotool key Return
for _ in $(seq 1 150); do
    [ -e "$dir" ] || break
    sleep 0.2
done
sleep 1
xdotool key Return
wait_no_window '^Kelvane .* アンインストール'
snapshot wizard
"$WINE" reg query "$settings" >/dev/null 2>&1 && fail "the ticked removal of the settings left them"
same_as_before wizard
echo "Windows installer test: ok"
