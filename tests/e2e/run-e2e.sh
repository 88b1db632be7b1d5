#!/usr/bin/env bash
# End-to-end: the built program in a real X server, driven with xdotool the way a
# person would: choose a folder, select an image, lock it with a key typed twice,
# log in, view it, unlock it, and check the bytes on disk at each step.
# Usage: run-e2e.sh <murkglass executable> <artifact dir>
set -euo pipefail
exe=$(readlink -f "$1")
artifacts=$(mkdir -p "$2" && readlink -f "$2")

if [[ -z "${DISPLAY:-}" || "${MURKGLASS_E2E_INNER:-}" != 1 ]]; then
    export MURKGLASS_E2E_INNER=1
    exec xvfb-run -a -s '-screen 0 1280x800x24' "$0" "$@"
fi
unset QT_QPA_PLATFORM

work=$(mktemp -d)
app_pid=
cleanup() {
    [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

key='Sesame 42'
albums=$work/albums
photos=$albums/holiday
mkdir -p "$photos"
convert -size 320x240 gradient:navy-orange -fill white -draw 'circle 160,120 160,40' "$photos/a-sunset.png"
convert -size 200x200 plasma:fractal "$photos/b-plasma.jpg"
cp "$photos/a-sunset.png" "$work/original.png"

# Start in the parent folder; the person then chooses the album in the tree.
mkdir -p "$XDG_CONFIG_HOME/murkglass"
cat > "$XDG_CONFIG_HOME/murkglass/murkglass.conf" <<CONF
[General]
FilePath=$albums/
CONF

fail() { echo "E2E FAILED: $*" >&2; import -window root "$artifacts/failure.png" 2>/dev/null || true; exit 1; }
step() { echo "--- $*"; }
pause() { sleep "${1:-0.6}"; }
# The colour at the middle of the image pane, as "r,g,b" (0-255), from a screenshot.
pane_centre_colour() {
    local x=$((X + (1650 / 15 + WIDTH - 4) / 2)) y=$((Y + (HEIGHT + 34) / 2))
    convert "$1" -crop "1x1+$x+$y" -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:
}
is_protected() { head -c 10 "$1" | grep -q '^RORUDUVEDA$'; }
rc4_key() { printf %s "$1" | md5sum | cut -c1-10; }
decrypt_with_openssl() { # protected file, key -> plain bytes on stdout
    local len k
    len=$(($(stat -c %s "$1") - 256))
    k=$(rc4_key "$2")0000000000000000000000
    tail -c +256 "$1" | head -c "$len" | openssl enc -d -rc4 -K "$k" -nosalt -provider legacy -provider default
}

"$exe" &
app_pid=$!
wid=$(timeout 30 xdotool search --sync --name '^murkglass ' | head -1) || fail "window did not appear"
xdotool windowfocus --sync "$wid"
pause 1.5
eval "$(xdotool getwindowgeometry --shell "$wid")"   # WIDTH HEIGHT X Y
focus_main() { xdotool windowfocus --sync "$wid"; }
click() { focus_main; xdotool mousemove --window "$wid" "$1" "$2" click 1; pause; }
menu() { # menu-bar x position, then keys
    local x=$1; shift
    click "$x" 10
    xdotool key --delay 120 "$@"
    pause 1
}
dialog_up() { # waits for a dialog titled $1 and gives it the keyboard
    local dlg
    dlg=$(timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" | head -1) || fail "no '$1' dialog"
    pause
    xdotool windowfocus --sync "$dlg"
}

step "choose the album folder in the tree (keyboard: open the folder, go into it)"
focus_main                      # the tree has the focus at start
xdotool key Right; pause; xdotool key Right; pause 1.5
step "select the first image in the file list"
click 40 $((HEIGHT - 20))      # the file list, lower left
xdotool key Home; pause 1.5

step "File > Lock > File with the key typed twice"
menu 15 Down Down Down Down Right Return
dialog_up "Privacy Key"
xdotool type --delay 40 "$key"; xdotool key Tab; xdotool type --delay 40 "$key"; xdotool key Return
pause 1.5
is_protected "$photos/a-sunset.png" || fail "file was not locked"
decrypt_with_openssl "$photos/a-sunset.png" "$key" | cmp - "$work/original.png" || fail "locked bytes do not open with the key"
# The freshly locked file is shown again, which asks for its key: cancel.
dialog_up "Privacy Key"
xdotool key Escape; pause 1

step "Session > Login"
menu 15 Right Right Down Return
dialog_up "Privacy Key"
xdotool type --delay 40 "$key"; xdotool key Return; pause 1

step "view the protected image with the session key"
click 40 $((HEIGHT - 20))
xdotool key End; pause; xdotool key Home; pause 2
import -window root "$artifacts/protected-image-shown.png"
# The sunset has a white disc in its middle; the empty pane is grey.
[[ $(pane_centre_colour "$artifacts/protected-image-shown.png") == 255,255,255 ]] || fail "the protected image is not on show"
if xdotool search --onlyvisible --name '^Privacy Key$' >/dev/null 2>&1; then fail "key asked although the session holds it"; fi

step "File > Unlock > File (uses the session key)"
menu 15 Down Down Down Down Down Right Return
pause 1.5
is_protected "$photos/a-sunset.png" && fail "file is still protected"
cmp "$photos/a-sunset.png" "$work/original.png" || fail "unlocked bytes differ from the original"

step "File > Exit"
menu 15 Up Return
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$app_pid" 2>/dev/null && fail "program did not exit"
app_pid=
grep -q "^FilePath=$photos/\$" "$XDG_CONFIG_HOME/murkglass/murkglass.conf" || fail "settings did not keep the folder"
echo "E2E PASSED"
