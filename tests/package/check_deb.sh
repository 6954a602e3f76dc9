# Builds the Debian package, checks what it holds (stripped programs, man
# pages that render, the copyright file, the changelog, one version number
# and one maintainer), runs lintian on it (no error, no warning), unpacks it
# into a scratch root and starts the unpacked Kelvane, which must find its own
# tessaly.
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
man_pages="usr/share/man/man1/kelvane.1.gz usr/share/man/man1/tessaly.1.gz
    usr/share/man/man1/ruvek.1.gz usr/share/man/ja/man1/kelvane.1.gz
    usr/share/man/ja/man1/tessaly.1.gz usr/share/man/ja/man1/ruvek.1.gz"
for f in usr/bin/Kelvane usr/bin/tessaly usr/bin/ruvek usr/share/kelvane/help.html \
    usr/share/applications/kelvane.desktop usr/share/icons/hicolor/48x48/apps/kelvane.png \
    usr/share/icons/hicolor/scalable/apps/kelvane.svg usr/share/doc/kelvane/copyright \
    usr/share/doc/kelvane/changelog.gz usr/share/lintian/overrides/kelvane \
    $man_pages; do
    grep -q "\./$f\$" "$work/contents.txt" || fail "package lacks $f"
done

root="$work/root"
dpkg -x "$deb" "$root"

# The programs carry no symbol table and no debug data.
for f in Kelvane tessaly ruvek; do
    sections=$(readelf -S --wide "$root/usr/bin/$f") || fail "$f is not an ELF file"
    if echo "$sections" | grep -qE '\.symtab|\.debug_'; then
        fail "usr/bin/$f is not stripped"
    fi
done

# One version number: the package's, each program's --version (no display
# needed) and the header of every man page.
version=$(dpkg-deb -f "$deb" Version)
[ -n "$version" ] || fail "the package has no version"
for f in Kelvane tessaly ruvek; do
    shown=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/$f" --version) ||
        fail "$f --version failed"
    case "$shown" in
    "Kelvane $version" | "$f (Kelvane) $version") ;;
    *) fail "$f --version shows '$shown', the package is $version" ;;
    esac
done

# The man pages render without a warning, in English and in Japanese, with
# their name, their section headings and the package's version.
for page in $man_pages; do
    name=$(basename "$page" .1.gz | tr '[:lower:]' '[:upper:]')
    case "$page" in
    */ja/*) heading='名前' ;;
    *) heading='NAME' ;;
    esac
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/$page" >"$work/page.txt" 2>"$work/page.err" ||
        fail "man -l $page failed: $(cat "$work/page.err")"
    [ ! -s "$work/page.err" ] || fail "man -l $page warns: $(cat "$work/page.err")"
    head -n 1 "$work/page.txt" | grep -q "^$name(1) " || fail "$page: no header $name(1)"
    grep -qx "$heading" "$work/page.txt" || fail "$page: no section $heading"
    tail -n 1 "$work/page.txt" | grep -q "^Kelvane $version " ||
        fail "$page: footer '$(tail -n 1 "$work/page.txt")' does not show Kelvane $version"
done
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
    "$root/usr/share/doc/kelvane/copyright" || fail "copyright file is not in Debian's format"
grep -q '^Upstream-Name: Kelvane$' "$root/usr/share/doc/kelvane/copyright" ||
    fail "copyright file does not name Kelvane"
desktop-file-validate "$root/usr/share/applications/kelvane.desktop" ||
    fail "desktop entry does not validate"
grep -qx 'Exec=Kelvane %f' "$root/usr/share/applications/kelvane.desktop" || fail "Exec line"

# The program is Kelvane: its page is found under that name too, in both
# languages, as a link to kelvane's.
for dir in usr/share/man/man1 usr/share/man/ja/man1; do
    [ "$(readlink "$root/$dir/Kelvane.1.gz")" = kelvane.1.gz ] ||
        fail "$dir/Kelvane.1.gz is no link to kelvane.1.gz"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/$dir/Kelvane.1.gz" 2>&1 | head -n 1 |
        grep -q '^KELVANE(1) ' || fail "$dir/Kelvane.1.gz does not show the page"
done

# One maintainer, on no local host: the control file's, the changelog's and
# the copyright file's contact. The changelog's entry is this version's.
maintainer=$(dpkg-deb -f "$deb" Maintainer)
case "$maintainer" in
*@localhost* | *@*.localdomain* | "") fail "maintainer '$maintainer' is on a local host" ;;
esac
grep -qxF "Upstream-Contact: $maintainer" "$root/usr/share/doc/kelvane/copyright" ||
    fail "copyright file does not name the maintainer $maintainer"
gzip -dc "$root/usr/share/doc/kelvane/changelog.gz" >"$work/changelog" || fail "changelog.gz"
head -n 1 "$work/changelog" | grep -qxF "kelvane ($version) unstable; urgency=medium" ||
    fail "changelog's first entry: $(head -n 1 "$work/changelog")"
grep -q "^ -- $maintainer  [A-Z][a-z][a-z], [0-9]" "$work/changelog" ||
    fail "changelog's entry is not signed by $maintainer: $(cat "$work/changelog")"
# The copyright file names the C library that the static tessaly holds, with
# its licence.
for text in 'License: LGPL-2.1+' '/usr/share/common-licenses/LGPL-2.1' 'GNU C Library'; do
    grep -qF "$text" "$root/usr/share/doc/kelvane/copyright" ||
        fail "copyright file lacks '$text'"
done

# lintian finds no error and no warning; an override says why, in a comment
# right above it.
command -v lintian >/dev/null || fail "lintian not found (scripts/setup installs it)"
lintian --fail-on error,warning "$deb" >"$work/lintian.txt" 2>"$work/lintian.err" ||
    fail "lintian: $(cat "$work/lintian.txt" "$work/lintian.err")"
! grep -q '^[EW]: ' "$work/lintian.txt" || fail "lintian: $(cat "$work/lintian.txt")"
awk '/^#/ { reason = 1; next } NF && !reason { print; bad = 1 } { reason = 0 } END { exit bad }' \
    "$root/usr/share/lintian/overrides/kelvane" >"$work/unexplained.txt" ||
    fail "a lintian override without its reason: $(cat "$work/unexplained.txt")"

# The unpacked Kelvane runs a command through the tessaly beside it (PATH
# holds no tessaly), which leaves a file behind.
KELVANE="$root/usr/bin/Kelvane"
export PATH=/usr/bin:/bin
start_kelvane "$work"
xdotool type --delay 20 "touch $work/launched"
xdotool key Return
wait_for_file "$work/launched" "the unpacked Kelvane did not run the command (tessaly not found?)" 50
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
    # (unless this system's dpkg leaves man pages out)
    [ ! -e /usr/share/man/man1/kelvane.1.gz ] || man -w Kelvane >/dev/null 2>&1 ||
        fail "man does not find the installed page of Kelvane"
    dpkg -r kelvane >"$work/dpkg-r.log" 2>&1 || fail "dpkg -r failed: $(cat "$work/dpkg-r.log")"
    trap - EXIT
    for f in /usr/bin/Kelvane /usr/bin/tessaly /usr/bin/ruvek /usr/share/kelvane/help.html \
        /usr/share/man/man1/kelvane.1.gz /usr/share/doc/kelvane/copyright; do
        [ ! -e "$f" ] || fail "$f left behind after removal"
    done
fi
echo "package: ok"
