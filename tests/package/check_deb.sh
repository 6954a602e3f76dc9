# Builds the Debian package, checks what it holds, unpacks it into a scratch
# root and starts the unpacked Kelvane, which must find its own tessaly.
set -eu
build=$1
work=$2
lib=$3
rm -rf "$work"
mkdir -p "$work"
. "$lib"

(cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) ||
    fail "cpack failed: $(cat "$work/cpack.log")"
deb=$(ls "$work"/pkg/*.deb)
dpkg-deb --info "$deb" >"$work/info.txt"
grep -q 'Depends:.*libqt6widgets6' "$work/info.txt" || fail "no dependency on the Qt libraries"
grep -q 'Depends:.*fonts-ipafont-gothic' "$work/info.txt" || fail "no dependency on a Japanese font"
dpkg-deb --contents "$deb" >"$work/contents.txt"
for f in usr/bin/Kelvane usr/bin/tessaly usr/bin/ruvek usr/share/kelvane/help.html \
    usr/share/applications/kelvane.desktop usr/share/icons/hicolor/48x48/apps/kelvane.png \
    usr/share/icons/hicolor/scalable/apps/kelvane.svg; do
    grep -q "\./$f\$" "$work/contents.txt" || fail "package lacks $f"
done

root="$work/root"
dpkg -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/kelvane.desktop" ||
    fail "desktop entry does not validate"
grep -qx 'Exec=Kelvane %f' "$root/usr/share/applications/kelvane.desktop" || fail "Exec line"

# The unpacked Kelvane runs a command through the tessaly beside it (PATH
# holds no tessaly), which leaves a file behind.
KELVANE="$root/usr/bin/Kelvane"
export PATH=/usr/bin:/bin
start_kelvane "$work"
xdotool type --delay 20 "touch $work/launched"
xdotool key Return
for _ in $(seq 1 50); do
    [ -f "$work/launched" ] && break
    sleep 0.1
done
[ -f "$work/launched" ] || fail "the unpacked Kelvane did not run the command (tessaly not found?)"
exit_through_menu
"$root/usr/bin/ruvek" "$root/usr/share/kelvane/help.html" | head -n 1 | grep -q '^000000  ' ||
    fail "the unpacked ruvek does not dump"
# As root (CI), the package also installs into the system, starts from
# /usr/bin and uninstalls without leaving its files behind.
if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W kelvane >/dev/null 2>&1; then
    export PATH=/usr/sbin:/usr/bin:/sbin:/bin
    trap 'dpkg -r kelvane >/dev/null 2>&1 || true' EXIT
    dpkg -i "$deb" >"$work/dpkg-i.log" 2>&1 || fail "dpkg -i failed: $(cat "$work/dpkg-i.log")"
    KELVANE=/usr/bin/Kelvane
    start_kelvane "$work"
    exit_through_menu
    dpkg -r kelvane >"$work/dpkg-r.log" 2>&1 || fail "dpkg -r failed: $(cat "$work/dpkg-r.log")"
    trap - EXIT
    for f in /usr/bin/Kelvane /usr/bin/tessaly /usr/bin/ruvek /usr/share/kelvane/help.html; do
        [ ! -e "$f" ] || fail "$f left behind after removal"
    done
fi
echo "package: ok"
