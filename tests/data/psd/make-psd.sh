#!/usr/bin/env bash
# Regenerates the PSD fixtures of tst_psd and the PNG images they are compared
# with. Needs ImageMagick's convert. Every image is 7x5: odd sizes catch row and
# stride mistakes, and every pixel differs from its neighbours so swapped rows,
# columns or channels show. After writing each PSD the script reads back its
# header and the compression word of the composite image, and stops if the file
# is not what the test expects (e.g. a palette file, or RLE where raw was asked).
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# --- sources -----------------------------------------------------------------
# Colour: red rises along x, green along y, blue mixes both.
{
    echo P3; echo 7 5; echo 255
    for y in 0 1 2 3 4; do for x in 0 1 2 3 4 5 6; do
        echo "$((x * 40 + 5)) $((y * 60 + 3)) $(((x * 37 + y * 91 + 17) % 256))"
    done; done
} > "$tmp/rgb8.ppm"
# 16-bit colour with values that are not 8-bit values scaled (not multiples of 257).
{
    echo P3; echo 7 5; echo 65535
    for y in 0 1 2 3 4; do for x in 0 1 2 3 4 5 6; do
        echo "$((x * 10301 + 1234)) $((y * 16001 + 777)) $(((x * 9473 + y * 23311 + 4321) % 65536))"
    done; done
} > "$tmp/rgb16.ppm"
# Alpha: never fully transparent, so colours stay defined.
{
    echo P2; echo 7 5; echo 255
    for y in 0 1 2 3 4; do for x in 0 1 2 3 4 5 6; do
        echo "$((255 - (x * 31 + y * 7) % 250))"
    done; done
} > "$tmp/alpha.pgm"

convert "$tmp/rgb8.ppm" -strip PNG24:rgb8.png
convert "$tmp/rgb8.ppm" "$tmp/alpha.pgm" -alpha off -compose CopyOpacity -composite -strip PNG32:rgba8.png
convert rgb8.png -colorspace Gray -depth 8 -strip -define png:color-type=0 gray8.png
convert rgba8.png -colorspace Gray -depth 8 -strip -define png:color-type=4 graya8.png
convert "$tmp/rgb16.ppm" -depth 16 -strip PNG48:rgb16.png
convert "$tmp/rgb16.ppm" "$tmp/alpha.pgm" -alpha off -compose CopyOpacity -composite -depth 16 -strip PNG64:rgba16.png
convert rgb16.png -colorspace Gray -depth 16 -strip -define png:color-type=0 gray16.png

# --- checks ------------------------------------------------------------------
# Big-endian unsigned integer of $3 bytes at offset $2 of file $1.
be() { od -An -tu1 -j "$2" -N "$3" "$1" | awk '{ for (i = 1; i <= NF; i++) v = v * 256 + $i } END { print v + 0 }'; }

# expect FILE CHANNELS DEPTH MODE COMPRESSION
expect() {
    local f=$1 channels depth mode offset compression
    channels=$(be "$f" 12 2); depth=$(be "$f" 22 2); mode=$(be "$f" 24 2)
    offset=26
    for _ in colour-mode-data image-resources layers-and-masks; do
        offset=$((offset + 4 + $(be "$f" $offset 4)))
    done
    compression=$(be "$f" $offset 2)
    if [[ "$channels $depth $mode $compression" != "$2 $3 $4 $5" ]]; then
        echo "$f: channels/depth/mode/compression are $channels $depth $mode $compression, expected $2 $3 $4 $5" >&2
        exit 1
    fi
    echo "$f: $channels channels, $depth bits, mode $mode, compression $compression (at byte $offset)"
}

# --- fixtures ----------------------------------------------------------------
# Modes: 1 grey, 3 RGB, 4 CMYK. Compression: 0 raw, 1 PackBits.
convert rgb8.png   -type TrueColor      -depth 8  -compress None rgb8-raw.psd;   expect rgb8-raw.psd   3 8 3 0
convert rgb8.png   -type TrueColor      -depth 8  -compress RLE  rgb8-rle.psd;   expect rgb8-rle.psd   3 8 3 1
convert rgba8.png  -type TrueColorAlpha -depth 8  -compress None rgba8-raw.psd;  expect rgba8-raw.psd  4 8 3 0
convert rgba8.png  -type TrueColorAlpha -depth 8  -compress RLE  rgba8-rle.psd;  expect rgba8-rle.psd  4 8 3 1
convert gray8.png  -colorspace Gray     -depth 8  -compress None gray8-raw.psd;  expect gray8-raw.psd  1 8 1 0
convert gray8.png  -colorspace Gray     -depth 8  -compress RLE  gray8-rle.psd;  expect gray8-rle.psd  1 8 1 1
convert graya8.png -colorspace Gray     -depth 8  -compress RLE  graya8-rle.psd; expect graya8-rle.psd 2 8 1 1
convert rgb8.png   -colorspace CMYK     -depth 8  -compress None cmyk8-raw.psd;  expect cmyk8-raw.psd  4 8 4 0
convert rgb8.png   -colorspace CMYK     -depth 8  -compress RLE  cmyk8-rle.psd;  expect cmyk8-rle.psd  4 8 4 1
convert rgba8.png  -colorspace CMYK     -depth 8  -compress RLE  cmyka8-rle.psd; expect cmyka8-rle.psd 5 8 4 1
convert rgb16.png  -type TrueColor      -depth 16 -compress None rgb16-raw.psd;  expect rgb16-raw.psd  3 16 3 0
convert rgb16.png  -type TrueColor      -depth 16 -compress RLE  rgb16-rle.psd;  expect rgb16-rle.psd  3 16 3 1
convert rgba16.png -type TrueColorAlpha -depth 16 -compress RLE  rgba16-rle.psd; expect rgba16-rle.psd 4 16 3 1
convert gray16.png -colorspace Gray     -depth 16 -compress RLE  gray16-rle.psd; expect gray16-rle.psd 1 16 1 1
convert rgb16.png  -colorspace CMYK     -depth 16 -compress RLE  cmyk16-rle.psd; expect cmyk16-rle.psd 4 16 4 1
