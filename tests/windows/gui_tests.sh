# The widget tests built for Windows, under Wine on this display through the
# windows platform plugin (the offscreen one finds no fonts under Wine).
# Arguments: WINE GUI_TESTS_EXE WORK_FOLDER [gtest switches...].
set -eu
WINE=$1
EXE=$2
work=$3
shift 3
rm -rf "$work"
mkdir -p "$work"
. "$(dirname "$0")/wine_session.sh"
# Windows that no window manager handles: Wine then does not wait for one
# (there is none on this display) each time a window is hidden.
"$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
export LC_ALL=ja_JP.UTF-8
"$WINE" "$EXE" "$@"
