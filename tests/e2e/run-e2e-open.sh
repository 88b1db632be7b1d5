#!/usr/bin/env bash
# End-to-end: the built program in a real X server, started the way a file manager
# starts it: `murkglass PHOTO` with a fresh home folder. The photo must be on show
# without a click; Right shows the next one; Ctrl+Q quits and keeps the folder.
# Usage: run-e2e-open.sh <murkglass executable> <artifact dir>
set -euo pipefail
exe=$(readlink -f "$1")
artifacts=$(mkdir -p "$2" && readlink -f "$2")

source "$(dirname "$(readlink -f "$0")")/session.sh"

photos=$work/photos
mkdir -p "$photos"
convert -size 300x200 xc:'#d02020' "$photos/a-red.png"
convert -size 300x200 xc:'#2040d0' -quality 95 "$photos/b-blue.jpg"

fail() { echo "E2E FAILED: $*" >&2; import -window root "$artifacts/open-failure.png" 2>/dev/null || true; exit 1; }
step() { echo "--- $*"; }
# The colour in the middle of the image pane, as "r,g,b" (0-255): the pane starts
# 1650 twips (110 pixels) in and ends 4 pixels before the window's right edge.
pane_colour() {
    local shot=$1 x y
    x=$((X + (110 + WIDTH - 4) / 2))
    y=$((Y + HEIGHT / 2))
    convert "$shot" -crop "1x1+$x+$y" -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:
}
near() { local d=$(($1 - $2)); ((d < 40 && d > -40)); }
# Takes screenshots until the pane's middle has the colour of a picture, each
# channel within 40 (JPEG shifts colours a little).
wait_for_colour() { # name r g b shot
    local name=$1 r=$2 g=$3 b=$4 shot=$5 seen sr sg sb
    for _ in $(seq 50); do
        import -window root "$shot"
        seen=$(pane_colour "$shot")
        IFS=, read -r sr sg sb <<<"$seen"
        if near "$sr" "$r" && near "$sg" "$g" && near "$sb" "$b"; then
            return 0
        fi
        sleep 0.2
    done
    fail "$name is not on show (the pane shows $seen)"
}

step "start with a photo named on the command line"
(cd "$work" && exec "$exe" photos/a-red.png) &
app_pid=$!
wid=$(timeout 30 xdotool search --sync --name '^murkglass ' | head -1) || fail "window did not appear"
eval "$(xdotool getwindowgeometry --shell "$wid")" # WIDTH HEIGHT X Y
step "the photo is on show without a click"
wait_for_colour "the named photo" 208 32 32 "$artifacts/open-first-photo.png"

step "Right shows the next photo"
xdotool windowfocus --sync "$wid"
xdotool key Right
wait_for_colour "the next photo" 32 64 208 "$artifacts/open-next-photo.png"

step "Ctrl+Q quits through the close steps"
xdotool key ctrl+q
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$app_pid" 2>/dev/null && fail "program did not exit"
app_pid=
grep -q "^FilePath=$photos/\$" "$XDG_CONFIG_HOME/murkglass/murkglass.conf" || fail "settings did not keep the photo's folder"
echo "E2E PASSED"
