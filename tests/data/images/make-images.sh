#!/bin/sh
# Makes the small images the image pane's tests read. Needs ImageMagick's convert
# and python3 (for the bytes convert cannot write: an EXIF orientation, headers
# that claim huge sizes, broken data). Run it from anywhere; it writes here.
set -eu
cd "$(dirname "$0")"
convert=${CONVERT:-convert}

# 48x32, four quadrants: red | lime over blue | white. Every format shows the same
# picture, so a test can check size, orientation and colours at known points.
$convert -size 24x16 xc:red xc:lime +append \( -size 24x16 xc:blue xc:white +append \) -append \
    -strip quad.png
$convert quad.png -quality 95 quad.jpg
$convert quad.png quad.gif
$convert quad.png -type TrueColor BMP3:quad.bmp
$convert quad.png -compress LZW quad.tif
$convert quad.png quad.ico
$convert quad.png -define webp:lossless=true quad.webp
$convert quad.png -type TrueColor -depth 8 quad.psd

# Two frames of 16x16, red then blue, 100 ms each, looping.
$convert -delay 10 -size 16x16 xc:red xc:blue -loop 0 animated.gif

# The quadrant picture stored turned a quarter to the left, with EXIF orientation 6
# ("turn it a quarter to the right to view"): shown right, it is quad.png again.
$convert quad.png -rotate -90 -quality 95 -strip exif-rotated.jpg

# A 400x300 JPEG whose second half is cut off.
$convert -size 400x300 gradient:red-blue -quality 90 gradient.jpg

python3 - <<'PY'
import random, struct, zlib

def insert_exif_orientation(path, orientation):
    data = open(path, 'rb').read()
    ifd = struct.pack('>H', 1) + struct.pack('>HHIHH', 0x0112, 3, 1, orientation, 0) + struct.pack('>I', 0)
    payload = b'Exif\0\0' + b'MM\0\x2a' + struct.pack('>I', 8) + ifd
    app1 = b'\xff\xe1' + struct.pack('>H', len(payload) + 2) + payload
    open(path, 'wb').write(data[:2] + app1 + data[2:])

def png_chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))

def cut(source, target, fraction):
    data = open(source, 'rb').read()
    open(target, 'wb').write(data[:int(len(data) * fraction)])

insert_exif_orientation('exif-rotated.jpg', 6)

# Headers that claim 100000x100000 pixels (30 to 40 GB decoded) over a few bytes.
open('huge.png', 'wb').write(
    b'\x89PNG\r\n\x1a\n'
    + png_chunk(b'IHDR', struct.pack('>IIBBBBB', 100000, 100000, 8, 2, 0, 0, 0))
    + png_chunk(b'IDAT', zlib.compress(b'\0' * 301))
    + png_chunk(b'IEND', b''))
open('huge.bmp', 'wb').write(
    b'BM' + struct.pack('<IHHI', 54, 0, 0, 54)
    + struct.pack('<IiiHHIIiiII', 40, 100000, 100000, 1, 24, 0, 0, 2835, 2835, 0, 0))
# Found by fuzzing: 2147483647x2147483647 at 65535 bits per pixel, whose pixel data
# size does not fit in 64 bits.
open('overflow.bmp', 'wb').write(
    b'BM' + struct.pack('<IHHI', 54, 0, 0, 54)
    + struct.pack('<IiiHHIIiiII', 40, 0x7fffffff, 0x7fffffff, 1, 65535, 0, 0, 2835, 2835, 0, 0))
# The gradient JPEG with its frame header saying 65000x65000.
jpeg = bytearray(open('gradient.jpg', 'rb').read())
at = 2
while jpeg[at + 1] not in (0xC0, 0xC1, 0xC2):
    at += 2 + struct.unpack('>H', jpeg[at + 2:at + 4])[0]
jpeg[at + 5:at + 9] = struct.pack('>HH', 65000, 65000)
open('huge.jpg', 'wb').write(bytes(jpeg))

# Cut off halfway: the JPEG, GIF and BMP decoders would return a partial image.
cut('gradient.jpg', 'truncated.jpg', 0.5)
cut('animated.gif', 'truncated.gif', 0.6)
cut('quad.bmp', 'truncated.bmp', 0.5)
cut('quad.png', 'truncated.png', 0.5)

# A JPEG start followed by noise, and text that is no image at all.
noise = random.Random(7)
open('corrupt.jpg', 'wb').write(b'\xff\xd8\xff\xe0' + bytes(noise.randrange(256) for _ in range(2000)))
open('not-an-image.png', 'wb').write(b'Only text, dressed up with an image name.\n' * 8)
PY
rm gradient.jpg
