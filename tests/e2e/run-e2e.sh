#!/usr/bin/env bash
# End-to-end: the built program in a real X server, driven with xdotool the way a
# person would: choose a folder, select an image, lock it with a key typed twice,
# log in, view it, unlock it, and check the bytes on disk at each step. Then files
# arrive in the folder from outside (a .jpeg, a .webp and a read-only file) and
# Lock > Directory locks every image and names the one it could not lock. Last, one
# file is locked again with strong protection on: the list shows it with the strong
# mark beside the compatible ones, and the status bar names each file's format.
# Usage: run-e2e.sh <murkglass executable> <artifact dir>
set -euo pipefail
exe=$(readlink -f "$1")
artifacts=$(mkdir -p "$2" && readlink -f "$2")

source "$(dirname "$(readlink -f "$0")")/session.sh"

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
    local dlg="" tries
    # A window that goes while xdotool walks the tree (a tooltip, a menu closing)
    # ends one search with BadWindow: search again rather than give up.
    for tries in $(seq 50); do
        dlg=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) || true
        [[ -n "$dlg" ]] && break
        sleep 0.2
    done
    [[ -n "$dlg" ]] || fail "no '$1' dialog"
    pause
    xdotool windowfocus --sync "$dlg"
}

step "choose the album folder in the tree (keyboard: open the folder, go into it)"
focus_main                      # the tree has the focus at start
xdotool key Right; pause; xdotool key Right; pause 1.5
step "select the first image in the file list"
click 40 $((HEIGHT - 45))      # the file list, lower left, above the status bar
xdotool key Home; pause 1.5

step "File > Lock > File with the key typed twice"
menu 15 Down Down Down Down Right Return
dialog_up "Privacy Key"
xdotool type --delay 40 "$key"; xdotool key Tab; xdotool type --delay 40 "$key"; xdotool key Return
pause 1.5
is_protected "$photos/a-sunset.png" || fail "file was not locked"
decrypt_with_openssl "$photos/a-sunset.png" "$key" | cmp - "$work/original.png" || fail "locked bytes do not open with the key"
# The freshly locked file is shown again, opened with the key just typed: no
# third request for it.
pause 1
if xdotool search --onlyvisible --name '^Privacy Key$' >/dev/null 2>&1; then fail "key asked a third time after locking"; fi
import -window root "$artifacts/locked-file-shown.png"
[[ $(pane_centre_colour "$artifacts/locked-file-shown.png") == 255,255,255 ]] || fail "the locked file is not shown again"

step "Session > Login"
# Opened from the keyboard, the Session menu has its first item, Login, highlighted.
menu 15 Right Right Return
dialog_up "Privacy Key"
xdotool type --delay 40 "$key"; xdotool key Return; pause 1

step "view the protected image with the session key"
click 40 $((HEIGHT - 45))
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

step "new files arrive from outside: the list follows the folder"
convert -size 160x120 gradient:red-blue "$photos/c-beach.jpeg"
convert -size 160x120 gradient:green-yellow "$photos/d-leaf.webp"
convert -size 80x60 xc:purple "$photos/e-readonly.png"
chmod 444 "$photos/e-readonly.png"
for f in b-plasma.jpg c-beach.jpeg d-leaf.webp e-readonly.png; do cp "$photos/$f" "$work/original-$f"; done
pause 1.5

step "File > Lock > Directory (the session key offered, typed again)"
menu 15 Down Down Down Down Right Down Return
dialog_up "Privacy Key"
pause
xdotool type --delay 40 "$key"; xdotool key Return
# The summary names the file that failed, in a message box titled with the
# program's name. Its text can be selected: a click on it, select all, copy.
dialog_up murkglass
box=$(xdotool search --onlyvisible --name "^murkglass$" | head -1)
xdotool mousemove --window "$box" 60 22 click 1; pause
xdotool key ctrl+a ctrl+c; pause
summary=$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)
printf '%s\n' "$summary" > "$artifacts/lock-directory-summary.txt"
import -window root "$artifacts/lock-directory-summary.png"
grep -q 'Locked 4 files; 1 could not be locked\.' <<<"$summary" || fail "summary counts wrong: $summary"
grep -q 'e-readonly\.png: the file is read-only\.' <<<"$summary" || fail "summary does not name the read-only file: $summary"
xdotool key Tab Return; pause 1
for f in b-plasma.jpg c-beach.jpeg d-leaf.webp; do
    is_protected "$photos/$f" || fail "$f was not locked by Lock > Directory"
    decrypt_with_openssl "$photos/$f" "$key" | cmp - "$work/original-$f" || fail "$f does not open with the key"
done
is_protected "$photos/a-sunset.png" || fail "a-sunset.png was not locked by Lock > Directory"
cmp "$photos/e-readonly.png" "$work/original-e-readonly.png" || fail "the read-only file changed"
[[ $(find "$photos" -maxdepth 1 -type f | wc -l) -eq 5 ]] || fail "files were left beside the images"

# Pixels of the file list (left column, lower half) of a screenshot in the colour
# given as hex, e.g. E8B428.
list_pixels() { # shot colour
    convert "$1" -crop "100x$((HEIGHT / 2 - 40))+$((X + 4))+$((Y + HEIGHT / 2))" +repage txt:- | grep -ci "#$2" || true
}
compatible_mark=E8B428 # the body of the compatible format's lock
strong_mark=2E8C46     # the body of the strong format's lock
# The text of the status bar's last field (the format of the file on show), selected
# with three clicks: the selection is X's primary selection.
status_format() {
    focus_main
    xdotool mousemove --window "$wid" $((WIDTH - 40)) $((HEIGHT - 10)) click --repeat 3 --delay 120 1
    pause
    timeout 5 xclip -o -selection primary 2>/dev/null || true
}

step "every file is compatible: only the compatible mark in the list"
focus_main; click 40 $((HEIGHT - 45)); xdotool key End; pause 1.5
import -window root "$artifacts/all-compatible.png"
(($(list_pixels "$artifacts/all-compatible.png" $compatible_mark) > 20)) || fail "no compatible marks in the list"
(($(list_pixels "$artifacts/all-compatible.png" $strong_mark) == 0)) || fail "a strong mark before any strong file"

step "File > Lock > Use Strong Protection, then File > Lock > File on the first image"
menu 15 Down Down Down Down Right Down Down Return
click 40 $((HEIGHT - 45)); xdotool key Home; pause 1.5
menu 15 Down Down Down Down Right Return
dialog_up "Privacy Key"
pause
xdotool type --delay 40 "$key"; xdotool key Return
pause 3
[[ $(head -c 14 "$photos/a-sunset.png") == "RORUDUVEDA 002" ]] || fail "a-sunset.png is not in the strong format"
[[ $(head -c 14 "$photos/b-plasma.jpg") == "RORUDUVEDA 001" ]] || fail "b-plasma.jpg is not in the compatible format"
format=$(status_format)
[[ $format == "protected, strong" ]] || fail "status bar says '$format' for the strong file"

step "the next image is compatible, and the status bar says so"
click 40 $((HEIGHT - 45)); xdotool key Home Down; pause 2
format=$(status_format)
[[ $format == "protected, compatible" ]] || fail "status bar says '$format' for the compatible file"

step "the strong and the compatible files side by side, each with its own mark"
import -window root "$artifacts/strong-beside-compatible.png"
(($(list_pixels "$artifacts/strong-beside-compatible.png" $strong_mark) > 20)) || fail "no strong mark in the list"
(($(list_pixels "$artifacts/strong-beside-compatible.png" $compatible_mark) > 20)) || fail "no compatible mark left"

step "File > Exit"
menu 15 Up Return
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$app_pid" 2>/dev/null && fail "program did not exit"
app_pid=
grep -q "^FilePath=$photos/\$" "$XDG_CONFIG_HOME/murkglass/murkglass.conf" || fail "settings did not keep the folder"
echo "E2E PASSED"
