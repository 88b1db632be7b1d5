#!/usr/bin/env bash
# Regenerates the HEIC and AVIF fixtures of tst_heif with Debian's encoders:
# heif-enc (libheif-examples), avifenc (libavif-bin), cjxl/djxl (libjxl-tools, for a
# Display P3 ICC profile), ImageMagick's convert, and a C compiler with libheif-dev
# for make-rotated-heic.c. Most pictures are the 48x32 quadrant picture, red | lime
# over blue | white, so a test can check size, orientation and colours at known
# points. After writing, the script checks each file with the libraries' own tools
# (heif-info, heif-convert) and stops when one is not what the test expects.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# --- sources -----------------------------------------------------------------
# quad.png, alpha.png and deep.png in "$tmp".
source ../quad-sources.sh
# The quadrant picture converted to Display P3, with libjxl's P3 ICC profile in the
# PNG: icc-p3.png is what the ICC-tagged files must decode to, in that colour space.
cjxl -q 95 "$tmp/quad.png" "$tmp/quad.jxl" >/dev/null 2>&1
djxl "$tmp/quad.jxl" icc-p3.png --color_space=RGB_D65_DCI_Rel_SRG --quiet >/dev/null
# The quadrant picture turned a quarter to the left, and EXIF saying "turn it a
# quarter to the right to view" (TIFF header, one entry: Orientation = 6).
convert "$tmp/quad.png" -rotate -90 -strip PNG24:"$tmp/turned.png"
# 1024x768 of one colour (#336699): 3 MiB at 32 bits a pixel, for the allocation limit.
convert -size 1024x768 xc:'#336699' PNG24:"$tmp/flat.png"
printf 'MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0' > "$tmp/orientation6.exif"

# --- HEIC ----------------------------------------------------------------------
heif-enc -q 90 "$tmp/quad.png" -o quad.heic
heif-enc -q 90 "$tmp/alpha.png" -o alpha.heic
heif-enc -q 90 "$tmp/flat.png" -o flat.heic
heif-enc -b 10 -L -p chroma=444 --matrix_coefficients=0 "$tmp/deep.png" -o deep10.heic
heif-enc -q 90 icc-p3.png -o icc-p3.heic
cc make-rotated-heic.c $(pkg-config --cflags --libs libheif) -o "$tmp/make-rotated-heic"
"$tmp/make-rotated-heic" rotated.heic

# --- AVIF ----------------------------------------------------------------------
avifenc -s 6 --min 0 --max 8 "$tmp/quad.png" quad.avif >/dev/null
avifenc -s 8 --min 0 --max 8 "$tmp/flat.png" flat.avif >/dev/null
avifenc -s 6 --min 0 --max 8 --minalpha 0 --maxalpha 0 "$tmp/alpha.png" alpha.avif >/dev/null
avifenc -s 6 -l -d 10 "$tmp/deep.png" deep10.avif >/dev/null
avifenc -s 6 -l -d 12 "$tmp/deep.png" deep12.avif >/dev/null
avifenc -s 6 --min 0 --max 8 icc-p3.png icc-p3.avif >/dev/null
# Display P3 primaries and the sRGB curve as coded numbers (an nclx box), no ICC.
# heif-enc 1.15 writes no nclx box, so this case is an AVIF.
avifenc -s 6 --min 0 --max 8 --cicp 12/13/6 "$tmp/quad.png" nclx-p3.avif >/dev/null
avifenc -s 6 --min 0 --max 8 --irot 3 --exif "$tmp/orientation6.exif" "$tmp/turned.png" rotated.avif >/dev/null
# Two frames of 16x16, red then blue: an image sequence ("avis").
convert -size 16x16 xc:red PNG24:"$tmp/red.png"
convert -size 16x16 xc:blue PNG24:"$tmp/blue.png"
avifenc -s 8 --min 0 --max 8 "$tmp/red.png" "$tmp/blue.png" animated.avif >/dev/null

# Cut inside the coded picture, which heif-enc and avifenc write last.
for name in quad.heic quad.avif; do
    size=$(stat -c %s "$name")
    head -c $((size - 60)) "$name" > "truncated.${name##*.}"
done

# --- checks ----------------------------------------------------------------------
# expect FILE WIDTHxHEIGHT: heif-info must read the primary image's size.
expect_size() {
    local got
    got=$(heif-info "$1" | sed -n 's/^image: \([0-9]*x[0-9]*\) .*primary.*/\1/p')
    [[ $got == "$2" ]] || { echo "$1: primary image is '$got', expected $2" >&2; exit 1; }
}
# expect_pixels FILE COLOURS: heif-convert's picture at the four quadrant centres.
expect_pixels() {
    heif-convert --quiet "$1" "$tmp/check.png" >/dev/null
    local got
    got=$(convert "$tmp/check.png" -depth 8 -format \
        '%[fx:round(255*p{12,8}.r)],%[fx:round(255*p{12,8}.g)],%[fx:round(255*p{12,8}.b)] %[fx:round(255*p{36,8}.r)],%[fx:round(255*p{36,8}.g)],%[fx:round(255*p{36,8}.b)] %[fx:round(255*p{12,24}.r)],%[fx:round(255*p{12,24}.g)],%[fx:round(255*p{12,24}.b)] %[fx:round(255*p{36,24}.r)],%[fx:round(255*p{36,24}.g)],%[fx:round(255*p{36,24}.b)]' info:)
    python3 - "$1" "$got" "$2" <<'PY'
import sys
name, got, want = sys.argv[1], sys.argv[2].split(), sys.argv[3].split()
for g, w in zip(got, want):
    if max(abs(int(a) - int(b)) for a, b in zip(g.split(','), w.split(','))) > 6:
        sys.exit(f"{name}: quadrant centres are {got}, expected {want}")
PY
}
quad='255,0,0 0,255,0 0,0,255 255,255,255'
for f in quad.heic alpha.heic rotated.heic quad.avif alpha.avif nclx-p3.avif; do
    expect_size "$f" 48x32
    expect_pixels "$f" "$quad"
done
expect_size deep10.heic 48x32
expect_size deep10.avif 48x32
expect_size deep12.avif 48x32
expect_size icc-p3.heic 48x32
expect_size icc-p3.avif 48x32
# heif-convert turns the rotated AVIF upright too (it refuses the sequence file).
expect_size rotated.avif 48x32
expect_pixels rotated.avif "$quad"
expect_size animated.avif 16x16
expect_size flat.heic 1024x768
expect_size flat.avif 1024x768
# has FILE TEXT [heif-info option]: heif-info's report on FILE mentions TEXT.
has() {
    local report
    report=$(heif-info ${3:-} "$1")
    [[ $report == *"$2"* ]] || { echo "$1: heif-info does not say '$2'" >&2; exit 1; }
}
has rotated.heic 'rotation: 270 degrees' -d
has rotated.heic 'Exif'
has rotated.avif 'rotation: 270 degrees' -d
has icc-p3.heic 'color profile: prof'
has icc-p3.avif 'color profile: prof'
has nclx-p3.avif 'colour_primaries: 12' -d
has animated.avif 'main brand: avis'
for f in truncated.heic truncated.avif; do
    if heif-convert --quiet "$f" "$tmp/check.png" >/dev/null 2>&1; then
        echo "$f: still decodes" >&2; exit 1
    fi
done
ls -l ./*.heic ./*.avif icc-p3.png
