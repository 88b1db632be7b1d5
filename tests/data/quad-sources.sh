# Sourced by the fixture scripts: writes the source pictures they encode into
# "$tmp" (which the caller creates and removes). quad.png is the 48x32 quadrant
# picture, red | lime over blue | white; alpha.png the same with alpha 255 | 64 over
# 192 | 255; deep.png four 16-bit colours in the quadrants.

# PNG24/PNG32/PNG48 force true colour: heif-enc 1.15 misreads 2-bit palette PNGs.
convert -size 24x16 xc:red xc:lime +append \( -size 24x16 xc:blue xc:white +append \) -append \
    -strip PNG24:"$tmp/quad.png"
# The quadrants again with alpha 255 | 64 over 192 | 255.
convert -size 24x16 xc:white xc:gray25 +append \( -size 24x16 xc:gray75 xc:white +append \) -append \
    "$tmp/alpha-mask.png"
convert "$tmp/quad.png" "$tmp/alpha-mask.png" -alpha off -compose CopyOpacity -composite -strip \
    PNG32:"$tmp/alpha.png"
# 16-bit colours that 8 bits cannot hold (none is a multiple of 257), one a
# quadrant, written as a plain PPM (ImageMagick reads rgb() values on an 8-bit scale).
python3 - "$tmp/deep.ppm" <<'PY'
import sys
colours = [(39976, 19988, 4981), (8061, 50921, 29556), (2163, 12321, 58195), (32899, 24000, 45000)]
rows = []
for y in range(32):
    rows.append(' '.join('%d %d %d' % colours[(y >= 16) * 2 + (x >= 24)] for x in range(48)))
open(sys.argv[1], 'w').write('P3\n48 32\n65535\n' + '\n'.join(rows) + '\n')
PY
convert "$tmp/deep.ppm" -depth 16 -strip PNG48:"$tmp/deep.png"
