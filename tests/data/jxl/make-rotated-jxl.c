/* Writes rotated.jxl for make-jxl.sh: the 48x32 quadrant picture (red | lime over
 * blue | white) stored turned a quarter to the left, 32x48, losslessly, with the
 * codestream's orientation saying "turn a quarter to the right to view" and an
 * Exif box saying the same again (orientation 6), in the container format. cjxl
 * cannot set the orientation, so this uses libjxl's encoder directly.
 *
 *   cc make-rotated-jxl.c $(pkg-config --cflags --libs libjxl) -o make-rotated-jxl
 *   ./make-rotated-jxl rotated.jxl
 */
#include <jxl/encode.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kUprightWidth = 48, kUprightHeight = 32 };

static void quadrantColour(int x, int y, uint8_t rgb[3])
{
    const int right = x >= kUprightWidth / 2, bottom = y >= kUprightHeight / 2;
    static const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    memcpy(rgb, colours[bottom * 2 + right], 3);
}

static int fail(const char *what)
{
    fprintf(stderr, "make-rotated-jxl: %s failed\n", what);
    return 1;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make-rotated-jxl OUTPUT.jxl\n");
        return 2;
    }
    /* Stored 32 wide and 48 high: the stored pixel (sx, sy) is the upright
     * pixel (47 - sy, sx), i.e. the upright picture turned a quarter left. */
    const int width = kUprightHeight, height = kUprightWidth;
    static uint8_t pixels[kUprightWidth * kUprightHeight * 3];
    for (int sy = 0; sy < height; ++sy)
        for (int sx = 0; sx < width; ++sx)
            quadrantColour(kUprightWidth - 1 - sy, sx, pixels + (sy * width + sx) * 3);

    JxlEncoder *encoder = JxlEncoderCreate(NULL);
    if (JxlEncoderUseContainer(encoder, JXL_TRUE) != JXL_ENC_SUCCESS || JxlEncoderUseBoxes(encoder) != JXL_ENC_SUCCESS)
        return fail("container");
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = width;
    info.ysize = height;
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    info.uses_original_profile = JXL_TRUE;
    info.orientation = JXL_ORIENT_ROTATE_90_CW;
    if (JxlEncoderSetBasicInfo(encoder, &info) != JXL_ENC_SUCCESS)
        return fail("basic info");
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    if (JxlEncoderSetColorEncoding(encoder, &srgb) != JXL_ENC_SUCCESS)
        return fail("colour encoding");

    /* The Exif box: a 4-byte offset to the TIFF header (0), then a big-endian
     * TIFF header and one IFD entry: Orientation (0x0112), SHORT, 6. */
    static const uint8_t exif[] = {0, 0, 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3,
                                   0, 0, 0, 1, 0,   6,   0, 0,  0, 0, 0, 0};
    if (JxlEncoderAddBox(encoder, "Exif", exif, sizeof exif, JXL_FALSE) != JXL_ENC_SUCCESS)
        return fail("Exif box");

    JxlEncoderFrameSettings *settings = JxlEncoderFrameSettingsCreate(encoder, NULL);
    const JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderSetFrameLossless(settings, JXL_TRUE) != JXL_ENC_SUCCESS
        || JxlEncoderAddImageFrame(settings, &format, pixels, sizeof pixels) != JXL_ENC_SUCCESS)
        return fail("frame");
    JxlEncoderCloseInput(encoder);

    size_t capacity = 4096, used = 0;
    uint8_t *output = malloc(capacity);
    for (;;) {
        uint8_t *next = output + used;
        size_t available = capacity - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &available);
        used = (size_t)(next - output);
        if (status == JXL_ENC_SUCCESS)
            break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT)
            return fail("encoding");
        capacity *= 2;
        output = realloc(output, capacity);
    }
    FILE *file = fopen(argv[1], "wb");
    if (!file || fwrite(output, 1, used, file) != used || fclose(file) != 0)
        return fail("writing");
    free(output);
    JxlEncoderDestroy(encoder);
    return 0;
}
