# scripts/setup and scripts/test against stand-ins that record their calls:
# dpkg-query reports the packages of $MISSING as not installed, locale -a
# lists ja_JP.utf8 unless $NO_JA is set, and apt-get, sudo, localedef, cmake
# and ctest only write down how they were called. ctest fails, which ends
# scripts/test after its native stage.
set -eu
src=$1
work=$2
rm -rf "$work"
mkdir -p "$work/bin" "$work/elsewhere"
log="$work/calls"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

stub() {
    printf '#!/bin/sh\n%s\n' "$2" >"$work/bin/$1"
    chmod +x "$work/bin/$1"
}
stub dpkg-query 'for p in $MISSING; do [ "$p" = "$3" ] && exit 1; done; printf "install ok installed"'
stub locale '[ -n "${NO_JA:-}" ] || echo ja_JP.utf8; echo C.utf8'
stub sudo 'exec "$@"'
for tool in apt-get localedef cmake clang-format; do
    stub "$tool" "echo \"$tool \$*\" >>\"$log\""
done
stub ctest "echo \"ctest \$*\" >>\"$log\"; exit 1"
export PATH="$work/bin:$PATH"

# setup: everything there, nothing to do.
: >"$log"
MISSING="" sh "$src/scripts/setup" >/dev/null
[ ! -s "$log" ] || fail "setup with everything installed called: $(cat "$log")"

# setup: the Windows stage's packages (nsis for the installer) and the man
# page tools are in its one list, installed in one apt-get call with the
# others that are missing.
: >"$log"
MISSING="wine64 g++-mingw-w64-x86-64-posix man-db cmake nsis" sh "$src/scripts/setup" >/dev/null
installs=$(grep -c '^apt-get .*install' "$log") || true
[ "$installs" -eq 1 ] || fail "setup ran apt-get install $installs times: $(cat "$log")"
for p in wine64 g++-mingw-w64-x86-64-posix man-db cmake nsis; do
    grep -q "^apt-get .*install.* $p\\( \\|\$\\)" "$log" || fail "setup did not install $p: $(cat "$log")"
done
grep -q 'install.* wine\( \|$\)' "$log" && fail "setup installed wine, which is there"
grep -q '^localedef' "$log" && fail "setup generated a locale that exists"

# setup: the Japanese locale of the Windows tests is generated when missing.
: >"$log"
NO_JA=1 MISSING="" sh "$src/scripts/setup" >/dev/null
grep -q '^localedef -i ja_JP -f UTF-8 ja_JP.UTF-8$' "$log" || fail "no ja_JP.UTF-8 generated"

# test: started from another folder, through a symbolic link, it installs
# through setup only and builds and tests the tree it belongs to.
grep -n 'apt-get\|dpkg' "$src/scripts/test" && fail "scripts/test installs packages itself"
ln -s "$src/scripts/test" "$work/elsewhere/kelvane-test"
: >"$log"
status=0
(cd "$work/elsewhere" && MISSING="xdotool" ./kelvane-test >"$work/test.out" 2>&1) || status=$?
[ "$status" -ne 0 ] || fail "scripts/test went on after a failing ctest"
grep -q '^apt-get .*install.* xdotool' "$log" || fail "scripts/test did not run setup: $(cat "$log")"
grep -q '^clang-format --dry-run --Werror .*main/kelvane.cpp' "$log" || fail "formatting not checked"
grep -qF "cmake -S $src -B $src/build " "$log" || fail "cmake not run on the tree: $(cat "$log")"
grep -qF "cmake --build $src/build " "$log" || fail "not built in the tree: $(cat "$log")"
grep -qF "ctest --test-dir $src/build " "$log" || fail "ctest not run in the tree: $(cat "$log")"
[ -z "$(ls -A "$work/elsewhere" | grep -v kelvane-test)" ] ||
    fail "scripts/test wrote into the folder it was started from: $(ls -A "$work/elsewhere")"
echo "scripts: ok"
