#!/usr/bin/env bash
# Regenerates the JPEG XL fixtures of tst_jxl with Debian's encoder cjxl
# (libjxl-tools), ImageMagick's convert, python3, and a C compiler with libjxl-dev
# for make-rotated-jxl.c. Most pictures are the 48x32 quadrant picture, red | lime
# over blue | white, so a test can check size, orientation and colours at known
# points. After writing, the script checks each file with libjxl's own tools
# (jxlinfo, djxl) and stops when one is not what the test expects.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# --- sources -----------------------------------------------------------------
# quad.png, alpha.png and deep.png in "$tmp".
source ../quad-sources.sh
# Grey quadrants 32 | 96 over 160 | 224.
convert -size 24x16 xc:"gray(32)" xc:"gray(96)" +append \( -size 24x16 xc:"gray(160)" xc:"gray(224)" +append \) \
    -append -colorspace Gray -depth 8 -strip -define png:color-type=0 "$tmp/grey.png"
# The quadrant picture in Display P3 with libjxl's P3 ICC profile in the PNG (made
# from a lossy file, as djxl converts only XYB-coded pictures to another space).
cjxl -q 95 "$tmp/quad.png" "$tmp/quad-xyb.jxl" >/dev/null 2>&1
djxl "$tmp/quad-xyb.jxl" icc-p3.png --color_space=RGB_D65_DCI_Rel_SRG --quiet >/dev/null
# 1024x768 of one colour (#336699): 3 MiB at 32 bits a pixel, for the allocation limit.
convert -size 1024x768 xc:'#336699' PNG24:"$tmp/flat.png"
# An ICC profile libjxl cannot turn into one of its named colour spaces: sRGB
# primaries with a sampled gamma 1.8 curve (ICC version 2, written here as no tool
# at hand writes one), on grey 64 | 128 over 192 | a brown. A lossy file of it keeps
# the profile only as the original's, so the decoder chooses the pixels' space.
python3 - "$tmp/gamma18.icc" <<'PY'
import struct, sys
def s15(v): return struct.pack('>i', int(round(v * 65536)))
def xyz(x, y, z): return b'XYZ \0\0\0\0' + s15(x) + s15(y) + s15(z)
def curve(gamma, n=1024):
    return (b'curv\0\0\0\0' + struct.pack('>I', n)
            + b''.join(struct.pack('>H', round(((i / (n - 1)) ** gamma) * 65535)) for i in range(n)))
def desc(text):
    t = text.encode() + b'\0'
    return b'desc\0\0\0\0' + struct.pack('>I', len(t)) + t + b'\0' * 8 + b'\0' * 3 + b'\0' * 67
trc = curve(1.8)
tags = [(b'desc', desc('Gamma 1.8 sampled, sRGB primaries')), (b'wtpt', xyz(0.9642, 1.0, 0.8249)),
        (b'rXYZ', xyz(0.4361, 0.2225, 0.0139)), (b'gXYZ', xyz(0.3851, 0.7169, 0.0971)),
        (b'bXYZ', xyz(0.1431, 0.0606, 0.7141)), (b'rTRC', trc), (b'gTRC', trc), (b'bTRC', trc),
        (b'cprt', b'text\0\0\0\0No copyright, test profile\0')]
table, data, start = b'', b'', 128 + 4 + 12 * len(tags)
for signature, body in tags:
    data += b'\0' * (-(start + len(data)) % 4)
    table += signature + struct.pack('>II', start + len(data), len(body))
    data += body
body = struct.pack('>I', len(tags)) + table + data
body += b'\0' * (-len(body) % 4)
header = (struct.pack('>I', 128 + len(body)) + b'\0' * 4 + struct.pack('>I', 0x02100000) + b'mntrRGB XYZ '
          + b'\0' * 12 + b'acsp' + b'\0' * 28 + s15(0.9642) + s15(1.0) + s15(0.8249) + b'\0' * 48)
assert len(header) == 128
open(sys.argv[1], 'wb').write(header + body)
PY
convert -size 24x16 xc:"gray(64)" xc:"gray(128)" +append \( -size 24x16 xc:"gray(192)" xc:"rgb(200,80,40)" +append \) \
    -append -strip PNG24:"$tmp/greys.png"
convert "$tmp/greys.png" -profile "$tmp/gamma18.icc" -define png:exclude-chunk=date,time PNG24:icc-gamma18.png
# Two frames of 16x16, red then blue, 100 ms each.
convert -delay 10 -size 16x16 xc:red xc:blue -loop 0 "$tmp/animated.gif"

# --- fixtures ----------------------------------------------------------------
# -d 0 is lossless (modular); -d 1 is the usual lossy (VarDCT, XYB) coding.
cjxl -d 0 "$tmp/quad.png" quad.jxl 2>/dev/null
cjxl -d 1 "$tmp/quad.png" quad-lossy.jxl 2>/dev/null
cjxl -d 1 "$tmp/flat.png" flat.jxl 2>/dev/null
cjxl -d 0 --container=1 "$tmp/quad.png" quad-container.jxl 2>/dev/null
cjxl -d 0 "$tmp/alpha.png" alpha.jxl 2>/dev/null
cjxl -d 0 "$tmp/deep.png" deep16.jxl 2>/dev/null
cjxl -d 0 "$tmp/grey.png" grey.jxl 2>/dev/null
# Lossless keeps the ICC profile as it is; lossy turns it into P3 primaries.
cjxl -d 0 icc-p3.png icc-p3.jxl 2>/dev/null
cjxl -d 1 icc-gamma18.png icc-gamma18.jxl 2>/dev/null
cjxl -d 0 "$tmp/animated.gif" animated.jxl 2>/dev/null
cc make-rotated-jxl.c $(pkg-config --cflags --libs libjxl) -o "$tmp/make-rotated-jxl"
"$tmp/make-rotated-jxl" rotated.jxl
size=$(stat -c %s quad-lossy.jxl)
head -c $((size / 2)) quad-lossy.jxl > truncated.jxl

# A bare codestream whose header says 100000x100000 and then ends: the signature
# ff 0a, then the size header (not small; height-1 and width-1 as 18-bit values
# after a 2-bit selector, ratio 0) and image metadata "all default". Bits are
# packed least significant first.
python3 - <<'PY'
bits = []
def put(value, count):
    bits.extend((value >> i) & 1 for i in range(count))
put(0, 1)                       # small = false
put(2, 2); put(100000 - 1, 18)  # height - 1: selector 2 means Bits(18)
put(0, 3)                       # ratio 0: the width follows
put(2, 2); put(100000 - 1, 18)  # width - 1
put(1, 1)                       # image metadata: all_default
bits.extend([0] * (-len(bits) % 8))
body = bytes(sum(bits[i + j] << j for j in range(8)) for i in range(0, len(bits), 8))
open('huge.jxl', 'wb').write(b'\xff\x0a' + body + bytes(16))
PY

# --- checks ----------------------------------------------------------------------
# info FILE TEXT: jxlinfo's report on FILE mentions TEXT.
info() {
    local report
    report=$(jxlinfo "$1" 2>&1 || true)
    [[ $report == *"$2"* ]] || { echo "$1: jxlinfo does not say '$2' but: $report" >&2; exit 1; }
}
# expect_pixels FILE COLOURS [TOLERANCE]: djxl's picture at the four quadrant
# centres, each sample within TOLERANCE (default 6) of the colour given.
expect_pixels() {
    djxl "$1" "$tmp/check.png" --quiet >/dev/null
    local got
    got=$(convert "$tmp/check.png" -depth 8 -format \
        '%[fx:round(255*p{12,8}.r)],%[fx:round(255*p{12,8}.g)],%[fx:round(255*p{12,8}.b)] %[fx:round(255*p{36,8}.r)],%[fx:round(255*p{36,8}.g)],%[fx:round(255*p{36,8}.b)] %[fx:round(255*p{12,24}.r)],%[fx:round(255*p{12,24}.g)],%[fx:round(255*p{12,24}.b)] %[fx:round(255*p{36,24}.r)],%[fx:round(255*p{36,24}.g)],%[fx:round(255*p{36,24}.b)]' info:)
    python3 - "$1" "$got" "$2" "${3:-6}" <<'PY'
import sys
name, got, want, tolerance = sys.argv[1], sys.argv[2].split(), sys.argv[3].split(), int(sys.argv[4])
for g, w in zip(got, want):
    if max(abs(int(a) - int(b)) for a, b in zip(g.split(','), w.split(','))) > tolerance:
        sys.exit(f"{name}: quadrant centres are {got}, expected {want}")
PY
}
quad='255,0,0 0,255,0 0,0,255 255,255,255'
for f in quad.jxl quad-container.jxl alpha.jxl rotated.jxl; do
    expect_pixels "$f" "$quad"
done
# Lossy coding moves saturated colours of so small a picture by up to about 20.
expect_pixels quad-lossy.jxl "$quad" 32
expect_pixels grey.jxl '32,32,32 96,96,96 160,160,160 224,224,224'
info quad.jxl 'JPEG XL image, 48x32'
info quad-container.jxl 'container'
info quad-lossy.jxl 'lossy'
info alpha.jxl '8-bit RGBA'
info deep16.jxl '16-bit RGB'
info grey.jxl 'Grayscale'
info icc-p3.jxl 'ICC'
info icc-gamma18.jxl 'lossy'
info icc-gamma18.jxl 'ICC profile'
info animated.jxl 'Animation'
info rotated.jxl 'Orientation: 6'
info rotated.jxl 'Exif'
info huge.jxl '100000x100000'
info flat.jxl '1024x768'
if djxl truncated.jxl "$tmp/check.png" --quiet >/dev/null 2>&1; then
    echo "truncated.jxl: still decodes" >&2; exit 1
fi
ls -l ./*.jxl icc-p3.png icc-gamma18.png
