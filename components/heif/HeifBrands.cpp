/*
 * Maps the brands of an ftyp box to a Qt format name. Each known brand is classed as HEVC, AV1 or
 * generic; heifFormatFromBrands takes the class from the main brand or, failing that, from the
 * compatible-brand list libheif parses out of the head, and formatFor turns the class into the
 * name.
 */
#include "HeifBrands.h"

#include <libheif/heif.h>

namespace {

enum class Coding { None, Hevc, Av1, Any };

Coding codingOf(heif_brand2 brand)
{
    static const struct {
        const char *fourcc;
        Coding coding;
    } known[] = {
        {"heic", Coding::Hevc}, {"heix", Coding::Hevc}, {"heim", Coding::Hevc}, {"heis", Coding::Hevc},
        {"hevc", Coding::Hevc}, {"hevx", Coding::Hevc}, {"hevm", Coding::Hevc}, {"hevs", Coding::Hevc},
        {"avif", Coding::Av1},  {"avis", Coding::Av1},  {"mif1", Coding::Any},  {"msf1", Coding::Any},
    };
    for (const auto &entry : known) {
        if (brand == heif_fourcc_to_brand(entry.fourcc))
            return entry.coding;
    }
    return Coding::None;
}

QByteArray formatFor(Coding coding)
{
    switch (coding) {
    case Coding::Hevc:
        return QByteArrayLiteral("heic");
    case Coding::Av1:
        return QByteArrayLiteral("avif");
    case Coding::Any:
        return QByteArrayLiteral("heif");
    case Coding::None:
        break;
    }
    return {};
}

} // namespace

QByteArray heifFormatFromBrands(QByteArrayView head)
{
    // The box must say "ftyp" at offset 4; libheif reads the brands after it.
    if (head.size() < 16 || head.sliced(4, 4) != "ftyp")
        return {};
    const auto *data = reinterpret_cast<const uint8_t *>(head.data());
    // Brand parsing is capped at the head's first 4096 bytes; a shorter head is passed whole.
    const int length = int(qMin<qsizetype>(head.size(), 4096));

    // The main brand decides when it is one of ours; otherwise a compatible brand
    // does, the specific codings before the generic "mif1"/"msf1".
    const Coding main = codingOf(heif_read_main_brand(data, length));
    if (main == Coding::Hevc || main == Coding::Av1)
        return formatFor(main);

    heif_brand2 *brands = nullptr;
    int count = 0;
    const heif_error listed = heif_list_compatible_brands(data, length, &brands, &count);
    // Starting from the main brand keeps its class when no compatible brand is better, including
    // when listing fails. Main "mif1" with compatible "mif1", "avif" stops at "avif", giving
    // "avif"; a list of only "mif1" and "msf1" gives "heif"; no known brand gives an empty name.
    Coding best = main;
    if (listed.code == heif_error_Ok) {
        for (int i = 0; i < count; ++i) {
            const Coding coding = codingOf(brands[i]);
            if (coding == Coding::Hevc || coding == Coding::Av1) {
                best = coding;
                break;
            }
            if (coding == Coding::Any)
                best = coding;
        }
        heif_free_list_of_compatible_brands(brands);
    }
    return formatFor(best);
}
