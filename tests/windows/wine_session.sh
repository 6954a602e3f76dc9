# Sourced by the window tests under Wine: a prefix of their own in $work,
# booted on this display (a Wine session started without a display, as the
# other Windows tests' may be, shows no windows), and ended on the way out.
# Needs WINE and work; sets WINEPREFIX and WINESERVER.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
WINESERVER="$(dirname "$WINE")/wineserver"
trap '"$WINESERVER" -k 2>/dev/null || true' EXIT
"$WINESERVER" -p </dev/null >/dev/null 2>&1
WINEDLLOVERRIDES="mscoree,mshtml=" "$WINE" wineboot -i </dev/null >/dev/null 2>&1
