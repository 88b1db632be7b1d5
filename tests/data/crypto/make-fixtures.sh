#!/usr/bin/env bash
# Makes the known-answer fixtures of the cipher and protected-file tests with the
# command-line tools md5sum, openssl and iconv only, so they do not depend on our code.
#
#   RC4 key for a key text K: the first 10 hex digits of MD5(K's Windows-1252 bytes)
#   followed by 22 zeros (a 40-bit key padded with 11 zero bytes).
#   Protected file: "RORUDUVEDA 001", RC4("SUCCESS"), 234 spaces, RC4(image + one 0x00).
#
# Files written here:
#   keys.txt              name <TAB> key as typed (UTF-8) <TAB> 16-byte RC4 key in hex
#   sample.bin            305 plain bytes: every byte value 0..255, then text
#   sample.NAME.rc4       RC4 of sample.bin under key NAME
#   sample.NAME.locked    sample.bin locked under key NAME
#   empty.ascii.locked    an empty image locked under key "ascii" (256 bytes)
#   cp1252.txt            byte <TAB> Unicode code point, both hex, for bytes 0x80..0xFF as
#                         iconv's WINDOWS-1252 table gives them ("-" where it has none)
#   large.txt             name <TAB> image size <TAB> MD5 of the locked file, for images
#                         that are the first SIZE bytes of "murkglass\n" repeated
#
# Rerun with: tests/data/crypto/make-fixtures.sh  (needs openssl 3 with its legacy provider)
set -euo pipefail
cd "$(dirname "$0")"

# name, the key as a user types it, and the same key as Windows-1252 bytes (printf escapes).
names=(ascii cafe euro empty unmappable)
declare -A typed=(
    [ascii]='Murkglass 2024'
    [cafe]='café'
    [euro]='€uro'
    [empty]=''
    [unmappable]='日本'
)
declare -A ansi=(
    [ascii]='Murkglass 2024'
    [cafe]='caf\351'
    [euro]='\200uro'
    [empty]=''
    [unmappable]='??' # characters the code page cannot represent become "?"
)

rc4_key() { printf "${ansi[$1]}" | md5sum | cut -c1-10 | sed 's/$/0000000000000000000000/'; }
rc4() { openssl enc -rc4 -K "$(rc4_key "$1")" -nosalt -provider legacy -provider default; }
header() { printf 'RORUDUVEDA 001'; printf SUCCESS | rc4 "$1"; printf '%234s' ''; }
locked() { header "$1"; { cat; head -c1 /dev/zero; } | rc4 "$1"; }
pattern() { head -c "$1" < <(yes murkglass); }

{
    for i in $(seq 0 255); do printf "\\$(printf %03o "$i")"; done
    printf 'Murkglass sample: 0x00 0x80-0xFF and plain text.\n'
} > sample.bin
[[ $(stat -c %s sample.bin) == 305 ]] || { echo "sample.bin has the wrong size" >&2; exit 1; }

: > keys.txt
for n in "${names[@]}"; do
    printf '%s\t%s\t%s\n' "$n" "${typed[$n]}" "$(rc4_key "$n")" >> keys.txt
    rc4 "$n" < sample.bin > "sample.$n.rc4"
    locked "$n" < sample.bin > "sample.$n.locked"
done
locked ascii < /dev/null > empty.ascii.locked

: > cp1252.txt
for b in $(seq 128 255); do
    hex=$(printf %02x "$b")
    cp=$(printf "\\x$hex" | iconv -f WINDOWS-1252 -t UTF-32BE 2>/dev/null | xxd -p) || cp=-
    printf '%s\t%s\n' "$hex" "${cp:--}" >> cp1252.txt
done

: > large.txt
for row in ascii:1048575 ascii:1048576 ascii:1048577 euro:3145735; do
    n=${row%%:*} size=${row#*:}
    printf '%s\t%s\t%s\n' "$n" "$size" "$(pattern "$size" | locked "$n" | md5sum | cut -c1-32)" >> large.txt
done
