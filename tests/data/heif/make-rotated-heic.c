/* Writes rotated.heic for make-heif.sh: the 48x32 quadrant picture (red | lime
 * over blue | white) stored turned a quarter to the left, 32x48, with the
 * properties a phone writes for a photo taken with the camera turned: an irot
 * box saying "turn a quarter to the right to view" and, saying the same again,
 * an EXIF orientation of 6. heif-enc cannot write irot, so this uses libheif's
 * encoder directly.
 *
 *   cc make-rotated-heic.c $(pkg-config --cflags --libs libheif) -o make-rotated-heic
 *   ./make-rotated-heic rotated.heic
 */
#include <libheif/heif.h>

#include <stdio.h>
#include <string.h>

enum { kUprightWidth = 48, kUprightHeight = 32 };

static void quadrantColour(int x, int y, uint8_t rgb[3])
{
    const int right = x >= kUprightWidth / 2, bottom = y >= kUprightHeight / 2;
    static const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    memcpy(rgb, colours[bottom * 2 + right], 3);
}

static int check(struct heif_error error, const char *what)
{
    if (error.code == heif_error_Ok)
        return 0;
    fprintf(stderr, "make-rotated-heic: %s: %s\n", what, error.message);
    return 1;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make-rotated-heic OUTPUT.heic\n");
        return 2;
    }
    struct heif_context *context = heif_context_alloc();
    struct heif_encoder *encoder = NULL;
    if (check(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder), "encoder"))
        return 1;
    heif_encoder_set_lossy_quality(encoder, 90);

    /* Stored 32 wide and 48 high: the stored pixel (sx, sy) is the upright
     * pixel (47 - sy, sx), i.e. the upright picture turned a quarter left. */
    const int width = kUprightHeight, height = kUprightWidth;
    struct heif_image *image = NULL;
    if (check(heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image), "image")
        || check(heif_image_add_plane(image, heif_channel_interleaved, width, height, 8), "plane"))
        return 1;
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int sy = 0; sy < height; ++sy)
        for (int sx = 0; sx < width; ++sx)
            quadrantColour(kUprightWidth - 1 - sy, sx, plane + sy * stride + sx * 3);

    struct heif_encoding_options *options = heif_encoding_options_alloc();
    if (options->version < 5) {
        fprintf(stderr, "make-rotated-heic: this libheif cannot write irot\n");
        return 1;
    }
    options->image_orientation = heif_orientation_rotate_90_cw;
    struct heif_image_handle *handle = NULL;
    if (check(heif_context_encode_image(context, image, encoder, options, &handle), "encoding"))
        return 1;

    /* A big-endian TIFF header and one IFD entry: Orientation (0x0112), SHORT, 6. */
    static const uint8_t exif[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0,
                                   0,   1,   0, 6,  0, 0, 0, 0, 0, 0};
    if (check(heif_context_add_exif_metadata(context, handle, exif, sizeof exif), "EXIF")
        || check(heif_context_write_to_file(context, argv[1]), "writing"))
        return 1;

    heif_image_handle_release(handle);
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return 0;
}
